#include "sendora/transfer/transfer_worker.h"

#include <new>

#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/connection_state.h"
#include "sendora/transfer/driver_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_job.h"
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

}  // namespace

bool SendTransferFile(CVx3File& file) {
    if (!file.IsUsable()) return false;
    const tagLmTrFileHeader& header = file.Header();

    if (header.modelId() != g_wConnectedProductId.load()) {
        UserInterface* ui = g_transferJob.ui.load();
        if (ui != nullptr) {
            ui->ShowMessage(
                FormatText("%s\n%s", {file.GetFileName(), LoadString(ids::kPrinterIdError)}),
                MsgIcon::None, MsgButtons::Ok);
        }
        return false;
    }

    const auto length = static_cast<std::int32_t>(header.dataLength());
    if (length < 1) return false;

    std::vector<std::uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }

    if (!file.Seek(header.headerLength()) || !ReadFully(file, data)) return false;

    const std::uint32_t size = header.dataLength();
    g_statusReply = StatusReply{};
    g_lastDriverResult = DriverSendFileEx(header.data(), header.headerLength(), data.data(), &size,
                                          &g_statusReply, kSendFileTimeoutMs, OnTransferProgress);
    return g_lastDriverResult == TR_OK;
}

int TransferWorker(const std::vector<std::string>& fileList) {
    TransferJob& job = g_transferJob;
    g_lastDriverResult = TR_OK;
    g_lastDriverResult = DriverCmdInit(kCmdInitTimeoutMs);
    if (g_lastDriverResult != TR_OK) return g_lastDriverResult;

    for (const std::string& path : fileList) {
        CVx3File file(path);
        // An unusable file stops the run like any other file that cannot be sent.
        if (!file.IsUsable()) return kWorkerFileRefused;

        job.SetCurrentFileName(GetFileBaseName(path));
        const std::uint32_t fileBytes = file.Header().dataLength();
        job.currentFileBytes = fileBytes;
        const std::uint32_t window = g_printerWindowSize;
        job.cancelAllowed = window != 0 && fileBytes < window;

        if (!SendTransferFile(file)) {
            const std::int32_t result = g_lastDriverResult;
            return result != TR_OK ? result : kWorkerFileRefused;
        }
        job.doneBytes += fileBytes;
    }
    return 0;
}

int TransferThreadProc(ProgressView& view) {
    TransferJob& job = g_transferJob;
    const TransferJob::WorkerBody body = job.workerBody;
    const std::vector<std::string>* files = job.fileList;
    const int result = (body != nullptr && files != nullptr) ? body(*files) : kWorkerFileRefused;
    job.workerResult = result;
    view.Finish();
    return result;
}

}  // namespace sendora
