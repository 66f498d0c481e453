#include "sendora/transfer/transfer_worker.h"

#include <memory>
#include <optional>

#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/file_data.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_progress.h"

namespace sendora {

bool SendTransferFile(TransferJob& job, const CVx3File& file) {
    if (!file.IsUsable()) return false;
    PrinterConnection& connection = job.connection;
    const tagLmTrFileHeader& header = file.Header();

    if (header.modelId() != connection.m_wConnectedProductId.load()) {
        job.ui.ShowMessage(
            FormatText("%s\n", {file.GetFileName()}) + LoadString(ids::kPrinterIdError),
            MsgIcon::None, MsgButtons::Ok);
        return false;
    }

    const auto length = static_cast<std::int32_t>(header.dataLength());
    if (length < 1) return false;
    // A header may announce gigabytes in a file of a few bytes: nothing is allocated for data
    // the file does not hold.
    if (!file.HoldsAnnouncedData()) return false;
    // Nothing is zero-filled and the file is read once (see FileData).
    const std::optional<FileData> data =
        FileData::Load(file.Descriptor(), header.headerLength(), static_cast<std::size_t>(length));
    if (!data.has_value()) return false;

    const std::uint32_t size = header.dataLength();
    connection.m_statusReply = StatusReply{};
    const ProgressCallbackScope callbackJob(job);
    connection.m_lastDriverResult = connection.Driver().SendFileEx(
        header.data(), header.headerLength(), data->Data(), &size, &connection.m_statusReply,
        kSendFileTimeoutMs, OnTransferProgress);
    return connection.m_lastDriverResult == TR_OK;
}

JobResult TransferWorker(TransferJob& job) {
    PrinterConnection& connection = job.connection;
    connection.m_lastDriverResult = TR_OK;
    connection.m_lastDriverResult = connection.Driver().CmdInit(kCmdInitTimeoutMs);
    if (connection.m_lastDriverResult != TR_OK) {
        job.initFailed = true;
        return JOB_TRANSFER_FAILED;
    }

    for (std::size_t index = 0; index < job.fileList.size(); ++index) {
        // A Cancel that came while the printer confirmed the file before (too late to stop
        // it) stops the run here: the next file is not begun.
        if (job.cancelRequested.load()) return JOB_CANCELLED;
        ++job.filesBegun;
        const SendFile& sendFile = job.fileList[index];
        std::unique_ptr<CVx3File> opened;
        const CVx3File& file = OpenedFile(sendFile, opened);
        // An unusable file stops the run like any other file that cannot be sent.
        if (!file.IsUsable()) {
            job.fileUnusable = true;
            return JOB_TRANSFER_FAILED;
        }

        job.SetCurrentFileName(GetFileBaseName(sendFile.path));
        const std::uint32_t fileBytes = file.Header().dataLength();
        job.currentFileBytes = fileBytes;
        const std::uint32_t window = connection.m_printerWindowSize;
        job.cancelAllowed = window != 0 && fileBytes < window;

        // m_lastDriverResult is TR_OK here: every call before this file succeeded.
        if (!SendTransferFile(job, file)) {
            if (connection.m_lastDriverResult == TR_CANCELLED) return JOB_CANCELLED;
            // Stopped before the driver was asked: the file itself could not be used.
            if (connection.m_lastDriverResult == TR_OK) job.fileUnusable = true;
            return JOB_TRANSFER_FAILED;
        }
        job.doneBytes += fileBytes;
        ++job.filesSent;
        opened.reset();
        if (job.sentListener != nullptr) job.sentListener->FileSent(index);
    }
    return JOB_OK;
}

void TransferThreadProc(TransferJob& job, ProgressView& view) {
    // Stored before Finish, so the result is already set when the progress ends.
    job.workerResult = TransferWorker(job);
    view.Finish();
}

}  // namespace sendora
