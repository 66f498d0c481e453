// The worker thread of a transfer run: sends the run's printer files one after another to the
// run's connected printer. It takes no lock; the user-interface thread holds g_driverLock for
// the whole run and waits for the worker to end.
#pragma once

#include <cstdint>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/printfile/vx3_file.h"
#include "sendora/transfer/transfer_job.h"

namespace sendora {

// Time budget of one file send, in milliseconds (20 minutes).
inline constexpr std::uint32_t kSendFileTimeoutMs = 1200000;

// The worker thread's entry: runs TransferWorker, records its result in job.workerResult and
// then ends the progress (view.Finish()).
void TransferThreadProc(TransferJob& job, ProgressView& view);

// Sends every file of the job's list in order after an initialise command, stopping at the
// first file that is not sent. JOB_OK when every file was sent, JOB_CANCELLED when the driver
// reported Cancel, JOB_TRANSFER_FAILED for any other driver failure and for a file refused
// before any driver call (unusable, model id of another printer, no data, data the file does
// not hold, data that cannot be mapped). job.sentListener hears of each file sent.
JobResult TransferWorker(TransferJob& job);

// Sends one opened printer file with TRSendFileEx, storing the result in the connection's
// m_lastDriverResult. A file for another model than the connected printer is refused with
// the message "<file name>\n<string 10014>" (no icon; shown through job.ui) and the last
// driver result untouched; so is, silently, a file whose header announces more data than the
// file holds (before anything is allocated). True when the driver reported TR_OK.
bool SendTransferFile(TransferJob& job, const CVx3File& file);

}  // namespace sendora
