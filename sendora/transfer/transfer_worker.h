// The worker thread of a transfer run: sends the run's printer files one after another to the
// connected printer. It takes no lock; the user-interface thread holds g_driverLock for the
// whole run and waits for the worker to end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendora/common/user_interface.h"
#include "sendora/package/vx3_file.h"

namespace sendora {

// TransferWorker's result when a file was refused without a driver call (unusable file, model
// id of another printer, no data, no memory, short read). Driver failures return their code.
inline constexpr int kWorkerFileRefused = -1;

// Time budget of one file send, in milliseconds (20 minutes).
inline constexpr std::uint32_t kSendFileTimeoutMs = 1200000;

// The worker thread's entry: runs g_transferJob's worker body on its file list, records the
// body's result in g_transferJob.workerResult and then ends the progress (view.Finish()).
// Returns the body's result.
int TransferThreadProc(ProgressView& view);

// Sends every file of the list in order after an initialise command. Stops at the first file
// that is not sent. Returns 0 when every file was sent, the driver's result code when a
// driver call failed, kWorkerFileRefused when a file was refused before any driver call.
int TransferWorker(const std::vector<std::string>& fileList);

// Sends one opened printer file with TRSendFileEx and OnTransferProgress, storing the result
// in g_lastDriverResult. A file for another model than the connected printer is refused with
// the message "<file name>\n<string 10014>" (no icon; shown through g_transferJob.ui) and
// g_lastDriverResult untouched. True when the driver reported TR_OK.
bool SendTransferFile(CVx3File& file);

}  // namespace sendora
