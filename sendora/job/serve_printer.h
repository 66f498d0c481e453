// Serving one printer of a job: connect, mode change when its driver asks, the transfer run,
// restart; and what its report says afterwards. The same steps whether the printers are
// served one after another or side by side.
#pragma once

#include <cstddef>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/transfer_plan.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/transfer/send_file.h"

namespace sendora {

class FileSentListener;
class PrinterConnection;

// Connects `printer` on `connection`, switches its mode when "TransferChangeCmd" asks, runs
// the transfer of `sendList`, restarts it after a mode change, and fills `report` (attempted,
// result, bytes, seconds, each file's outcome). Returns the run's result. `sentListener`, when
// given, hears of each file sent whole (see RunTransferWithProgress).
JobResult ServePrinter(PrinterConnection& connection, UserInterface& ui, CLMPrinter& printer,
                       const std::vector<SendFile>& sendList, PrinterReport& report,
                       FileSentListener* sentListener = nullptr);

// Marks the files of `report` for a run that sent the first `sent` files and ended with
// `result`: sent, then the one it ended on (refused or cancelled), then not attempted. A run
// cancelled before it came to file `begun` did not break that file off: it is not attempted.
void RecordFiles(PrinterReport& report, JobResult result, std::size_t sent,
                 std::size_t begun = static_cast<std::size_t>(-1));

// The send list of a plan entry, as the run takes it.
std::vector<SendFile> SendFiles(const PrinterPlan& plan);

}  // namespace sendora
