#include "sendora/transfer/transfer_worker.h"

#include <new>
#include <vector>

#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_progress.h"

namespace sendora {

namespace {

// Reads exactly buffer.size() bytes; false on an error or a short file.
bool ReadFully(CVx3File& file, std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        const auto got = file.Read(buffer);
        if (!got.has_value() || *got == 0) return false;
        buffer = buffer.subspan(*got);
    }
    return true;
}

// True when the file holds the header and every data byte it announces.
bool HoldsAnnouncedData(const CVx3File& file) {
    const tagLmTrFileHeader& header = file.Header();
    const std::optional<std::uint64_t> size = file.GetLength();
    return size.has_value() && std::uint64_t{header.headerLength()} + header.dataLength() <= *size;
}

}  // namespace

bool SendTransferFile(TransferJob& job, CVx3File& file) {
    if (!file.IsUsable()) return false;
    PrinterConnection& connection = job.connection;
    const tagLmTrFileHeader& header = file.Header();

    if (header.modelId() != connection.m_wConnectedProductId.load()) {
        job.ui.ShowMessage(
            FormatText("%s\n%s", {file.GetFileName(), LoadString(ids::kPrinterIdError)}),
            MsgIcon::None, MsgButtons::Ok);
        return false;
    }

    const auto length = static_cast<std::int32_t>(header.dataLength());
    if (length < 1) return false;
    // A header may announce gigabytes in a file of a few bytes: nothing is allocated for data
    // the file does not hold.
    if (!HoldsAnnouncedData(file)) return false;

    std::vector<std::uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (!file.Seek(header.headerLength()) || !ReadFully(file, data)) return false;

    const std::uint32_t size = header.dataLength();
    connection.m_statusReply = StatusReply{};
    const ProgressCallbackScope callbackJob(job);
    connection.m_lastDriverResult = connection.Driver().SendFileEx(
        header.data(), header.headerLength(), data.data(), &size, &connection.m_statusReply,
        kSendFileTimeoutMs, OnTransferProgress);
    return connection.m_lastDriverResult == TR_OK;
}

JobResult TransferWorker(TransferJob& job) {
    PrinterConnection& connection = job.connection;
    connection.m_lastDriverResult = TR_OK;
    connection.m_lastDriverResult = connection.Driver().CmdInit(kCmdInitTimeoutMs);
    if (connection.m_lastDriverResult != TR_OK) return JOB_TRANSFER_FAILED;

    for (const std::string& path : job.fileList) {
        CVx3File file(path);
        // An unusable file stops the run like any other file that cannot be sent.
        if (!file.IsUsable()) return JOB_TRANSFER_FAILED;

        job.SetCurrentFileName(GetFileBaseName(path));
        const std::uint32_t fileBytes = file.Header().dataLength();
        job.currentFileBytes = fileBytes;
        const std::uint32_t window = connection.m_printerWindowSize;
        job.cancelAllowed = window != 0 && fileBytes < window;

        if (!SendTransferFile(job, file)) {
            return connection.m_lastDriverResult == TR_CANCELLED ? JOB_CANCELLED
                                                                 : JOB_TRANSFER_FAILED;
        }
        job.doneBytes += fileBytes;
        ++job.filesSent;
    }
    return JOB_OK;
}

void TransferThreadProc(TransferJob& job, ProgressView& view) {
    job.workerResult = TransferWorker(job);
    view.Finish();
}

}  // namespace sendora
