// Serving one printer with retries (--retry): every attempt is the whole sequence of a printer
// served once (connect, the two probes, mode change when the driver asks, the run, restart
// after a mode change), for the files the printer has not acknowledged yet.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/retry_policy.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/transfer/send_file.h"

namespace sendora {

class FileSentListener;
class PrinterConnection;

// Serves `printer` as ServePrinter does, then, while an attempt failed for a cause that can
// pass (PassingCause) and policy.retries allow, says "retrying ..." on the interface, waits the
// back-off (Cancel or a signal ends the wait and the printer as cancelled) and tries again from
// the first file not acknowledged. No attempt starts and no wait runs beyond policy.deadline.
// `report` sums the attempts (files, bytes, seconds), keeps the last one's outcome and lists
// each in report.attempts. `jitter` gives numbers from 0 to 1 for the back-off (random when
// not given). `sentListener` hears the index of each file in `sendList`.
JobResult ServePrinterWithRetry(PrinterConnection& connection, UserInterface& ui,
                                CLMPrinter& printer, const std::vector<SendFile>& sendList,
                                PrinterReport& report, const RetryPolicy& policy,
                                FileSentListener* sentListener = nullptr,
                                const std::function<double()>& jitter = {});

// A moment as the report gives it: UTC, milliseconds, "2027-01-03T19:30:01.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace sendora
