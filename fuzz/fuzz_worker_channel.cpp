// A worker's record stream: any bytes, cut into two reads where the first byte says. Records
// are taken without a crash, and a result is only ever a report that decodes whole.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "sendora/job/printer_report_codec.h"
#include "sendora/supervision/worker_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    sendora::WorkerStream stream([](const sendora::Record& record) {
        if (record.kind == sendora::RecordKind::Progress) {
            const auto progress = sendora::DecodeProgress(record.payload);
            if (progress && progress->percent > 100) std::abort();
        } else if (record.kind == sendora::RecordKind::Message) {
            (void)sendora::DecodeMessage(record.payload);
        } else {
            std::abort();  // only progress and messages are passed on
        }
    });
    stream.Feed(bytes.substr(0, cut));
    stream.Feed(bytes.substr(cut));
    if (const auto final = stream.FinalPayload()) {
        sendora::PrinterReport report;
        if (sendora::DecodePrinterReport(*final, report)) {
            // What decodes encodes again to a report that decodes the same.
            sendora::PrinterReport again;
            if (!sendora::DecodePrinterReport(sendora::EncodePrinterReport(report), again) ||
                again.queue != report.queue || again.files.size() != report.files.size()) {
                std::abort();
            }
        }
        // Read as a worker reads its request: with its retry policy and its queue's listing.
        sendora::RetryPolicy retry;
        std::optional<platform::ListedQueue> listed;
        if (sendora::DecodePrinterReport(*final, report, &retry, &listed) && listed) {
            std::optional<platform::ListedQueue> again;
            sendora::PrinterReport copy;
            if (!sendora::DecodePrinterReport(
                    sendora::EncodePrinterReport(report, &retry, &*listed), copy, nullptr,
                    &again) ||
                !again || again->record.printerName != listed->record.printerName ||
                again->devMode != listed->devMode ||
                again->papers.size() != listed->papers.size()) {
                std::abort();
            }
        }
    }
    return 0;
}
