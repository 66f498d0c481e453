// One transfer run: the printer files for the printer a connection has just opened, sent by a
// worker thread while the user interface shows the modal progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/transfer/send_file.h"

namespace sendora {

class FileSentListener;
class PrinterConnection;

// Takes g_driverLock, probes the printer's status (twice, the first answer ignored), totals
// the files' data lengths and runs ui.RunProgress; the worker thread is started from its
// `started` callback and joined before this returns. Returns JOB_OK (every file sent),
// JOB_PRINTER_UNREACHABLE (the probe failed; nothing sent), JOB_CANCELLED or
// JOB_TRANSFER_FAILED. A run in which any file was not sent never returns JOB_OK: a file
// refused without a driver failure fails the run, and so does a progress that could not be
// shown.
// `stats`, when given, receives how much of the list went out. `sentListener`, when given,
// hears on the worker thread of each file sent whole.
struct TransferRunStats {
    std::size_t filesSent = 0;  // the first filesSent files of the list were sent whole
    std::uint64_t bytesSent = 0;
    bool initFailed = false;     // the printer did not take the initialise command
    bool fileUnusable = false;   // the run stopped on a file that could not be opened or read
    std::size_t filesBegun = 0;  // the worker came to the first filesBegun files
};
JobResult RunTransferWithProgress(PrinterConnection& connection, UserInterface& ui,
                                  const std::vector<SendFile>& files,
                                  TransferRunStats* stats = nullptr,
                                  FileSentListener* sentListener = nullptr);
// The same for paths, each opened here.
JobResult RunTransferWithProgress(PrinterConnection& connection, UserInterface& ui,
                                  const std::vector<std::string>& paths,
                                  TransferRunStats* stats = nullptr);

// The sum of the data lengths of the files that can be sent (usable, data length at least 1).
std::uint64_t TotalDataBytes(const std::vector<SendFile>& files);

}  // namespace sendora
