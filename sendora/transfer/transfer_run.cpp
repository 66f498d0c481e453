#include "sendora/transfer/transfer_run.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "sendora/common/driver_lock.h"
#include "sendora/printfile/vx3_file.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_job.h"
#include "sendora/transfer/transfer_progress.h"
#include "sendora/transfer/transfer_worker.h"

namespace sendora {

namespace {

// Joins the worker however the run is left, so the thread never outlives the files and the
// view it borrows.
class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the thread could not be started.
    bool Start(TransferJob& job, ProgressView& view) {
        try {
            m_thread = std::thread([&job, &view] { TransferThreadProc(job, view); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void Join() {
        // The check makes a second Join harmless: the run joins explicitly and the destructor
        // joins again.
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::thread m_thread;
};

}  // namespace

std::uint64_t TotalDataBytes(const std::vector<SendFile>& files) {
    std::uint64_t total = 0;
    for (const SendFile& sendFile : files) {
        // Declared inside the loop, so a file opened just for its header is closed before the next
        // one.
        std::unique_ptr<CVx3File> opened;
        const CVx3File& file = OpenedFile(sendFile, opened);
        if (!file.IsUsable()) continue;
        // Read as signed, a length of 0x80000000 or more turns negative and is left out, by the
        // same test SendTransferFile uses to refuse it.
        const auto length = static_cast<std::int32_t>(file.Header().dataLength());
        if (length >= 1) total += static_cast<std::uint64_t>(length);
    }
    return total;
}

JobResult RunTransferWithProgress(PrinterConnection& connection, UserInterface& ui,
                                  const std::vector<SendFile>& files, TransferRunStats* stats,
                                  FileSentListener* sentListener) {
    if (stats != nullptr) *stats = {};
    std::lock_guard lock(g_driverLock);

    // The first probe wakes a printer that was idle; only the second answer counts.
    ProbePrinterStatus(connection);
    if (!ProbePrinterStatus(connection)) return JOB_PRINTER_UNREACHABLE;

    TransferJob job(connection, files, TotalDataBytes(files), ui);
    job.sentListener = sentListener;
    bool workerStarted = false;
    {
        WorkerThread worker;
        ui.RunProgress(job.cancelRequested, [&](ProgressView& view) {
            job.progressView = &view;
            OnTransferProgress(job, 0);
            workerStarted = worker.Start(job, view);
            if (!workerStarted) view.Finish();
        });
        worker.Join();
    }
    if (stats != nullptr) {
        *stats = {job.filesSent.load(), job.doneBytes.load(), job.initFailed.load(),
                  job.fileUnusable.load(), job.filesBegun.load()};
    }
    if (!workerStarted) return JOB_TRANSFER_FAILED;
    return job.workerResult;
}

JobResult RunTransferWithProgress(PrinterConnection& connection, UserInterface& ui,
                                  const std::vector<std::string>& paths, TransferRunStats* stats) {
    return RunTransferWithProgress(connection, ui, OpenSendFiles(paths), stats);
}

}  // namespace sendora
