// Fetching a stored file: command, request header, then each chunk asked for by its length.
#include <algorithm>
#include <cstdint>

#include "tessaly/command.h"
#include "tessaly/library_state.h"
#include "tessaly/progress.h"
#include "tessaly/status_reply.h"
#include "tessaly/tessaly.h"
#include "tessaly/time_budget.h"
#include "tessaly/transfer_session.h"

namespace tessaly {
namespace {

// TRReceiveFileEx gives the printer this long to find the file before its first reply.
constexpr std::uint32_t kExtendedFirstReplyMs = 64000;

struct ReceiveRequest {
    const std::uint8_t* header;
    std::uint32_t headerLength;
    std::uint8_t* destination;
    const std::uint32_t* size;
    StatusReply* reply;
    std::uint32_t timeoutMs;
    TrProgressCallback callback;
    std::uint32_t firstReplyMs;
};

class FileReceiver {
  public:
    FileReceiver(const ReceiveRequest& request, std::uint32_t size)
        : m_request(request), m_size(size), m_progress(request.callback, size) {}

    std::int32_t Run();

  private:
    std::uint32_t ElapsedNow() const { return Elapsed(m_start, Ticks()); }
    bool BudgetExceeded() const { return ElapsedExceeds(ElapsedNow(), m_budget); }
    bool BudgetReached() const { return ElapsedReaches(ElapsedNow(), m_budget); }
    std::uint32_t Remaining() const { return m_size - m_received; }
    std::int32_t AbandonAfterHeader();
    // A read's own time-out, cut so that it never runs past the caller's budget.
    std::uint32_t ForRead(std::uint32_t readMs) const {
        return WithinBudget(readMs, m_start, m_request.timeoutMs, Ticks());
    }
    std::int32_t Finish();

    ReceiveRequest m_request;
    std::uint32_t m_size;
    Progress m_progress;
    TransferSession m_session;
    std::uint32_t m_start = 0;
    std::int32_t m_budget = 0;
    std::uint32_t m_received = 0;
};

// Right after the header the printer is not yet sending data; the initialise command, not a
// ChunkLength 0, brings it back.
std::int32_t FileReceiver::AbandonAfterHeader() {
    const bool written = WriteAll(kCmdInitialise, m_request.timeoutMs);
    return m_session.End(written ? TR_ERR_TIMEOUT : TR_ERR_WRITE);
}

std::int32_t FileReceiver::Run() {
    m_start = Ticks();
    if (!m_session.Begin()) return TR_ERR_TIMEOUT;
    if (!WriteAll(kCmdReceiveFile, kTransferIoMs)) return m_session.End(TR_ERR_WRITE);

    m_budget = TimeLeft(m_start, m_request.timeoutMs, Ticks());
    if (m_budget <= 0) return m_session.End(TR_ERR_TIMEOUT);
    if (BudgetReached()) return Finish();

    bool headerSent = false;
    std::uint32_t window = 0;
    for (;;) {
        if (m_received >= m_size) return Finish();
        if (!m_progress.GoOn(m_received)) return m_session.Terminate(TR_CANCELLED);

        if (!headerSent) {
            if (!WriteAll(m_request.header, m_request.headerLength, kTransferIoMs)) {
                return m_session.End(TR_ERR_WRITE);
            }
            headerSent = true;
            if (TimeLeft(m_start, m_request.timeoutMs, Ticks()) <= 0) return AbandonAfterHeader();
            StatusReply first{};
            if (!ReadExact(&first, kReplySize, ForRead(m_request.firstReplyMs))) {
                return m_session.End(TR_ERR_READ);
            }
            if (!Accepted(first)) return m_session.End(TR_ERR_PRINTER);
            HandOver(first, m_request.reply);
            const std::uint32_t granted = TRStatusWindowSize(&first);
            window = std::min(granted, Remaining());
            m_budget = TimeLeft(m_start, m_request.timeoutMs, Ticks());
            if (m_budget <= 0) return AbandonAfterHeader();
            // No window for any data: the printer will send no further reply to wait for.
            if (granted == 0) return Finish();
        }

        while (window > 0) {
            if (BudgetExceeded()) return m_session.Terminate(TR_ERR_TIMEOUT);
            const std::uint32_t n = std::min(window, kMaxChunk);
            if (!WriteAll(ChunkLength(n), kTransferIoMs)) return m_session.End(TR_ERR_WRITE);
            // The window never reaches past the expected size, so neither does this read.
            if (!ReadExact(m_request.destination + m_received, n, ForRead(kTransferIoMs))) {
                return m_session.End(TR_ERR_READ);
            }
            m_received += n;
            window -= n;
            if (!m_progress.GoOn(m_received)) return m_session.Terminate(TR_CANCELLED);
        }

        if (BudgetExceeded()) return m_session.Terminate(TR_ERR_TIMEOUT);

        // Here the budget is not exceeded and was positive when computed, so it is above 0.
        // B is what was left when it was computed; waiting all of it now could run past the
        // caller's time, so the read ends with that time at the latest.
        StatusReply reply{};
        if (!ReadExact(&reply, kReplySize, ForRead(static_cast<std::uint32_t>(m_budget)))) {
            return m_session.End(TR_ERR_READ);
        }
        if (!Accepted(reply)) return m_session.End(TR_ERR_PRINTER);
        HandOver(reply, m_request.reply);
        const std::uint32_t granted = TRStatusWindowSize(&reply);
        if (granted == 0) return Finish();
        window = std::min(granted, Remaining());
        if (BudgetReached()) return Finish();
    }
}

std::int32_t FileReceiver::Finish() {
    if (!m_progress.GoOn(m_received)) return m_session.Terminate(TR_CANCELLED);
    if (m_received >= m_size) return m_session.End(TR_OK);
    return m_session.Terminate(TR_ERR_TIMEOUT);
}

std::int32_t ReceiveFile(const ReceiveRequest& request) {
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (request.header == nullptr) return TR_ERR_WRITE;
    if (request.size == nullptr) return TR_ERR_READ;
    const std::uint32_t size = *request.size;
    // An empty file would end at once with only the command sent; refuse it instead of
    // reporting a receive that never asked for the file.
    if (size == 0 || request.destination == nullptr) return TR_ERR_READ;
    Port().reset();
    return FileReceiver(request, size).Run();
}

}  // namespace
}  // namespace tessaly

extern "C" {

TESSALY_API int32_t TRReceiveFile(const void* header, void* destination, const uint32_t* size,
                                  StatusReply* reply, uint32_t timeoutMs,
                                  TrProgressCallback callback) {
    return tessaly::ReceiveFile({static_cast<const std::uint8_t*>(header),
                                 tessaly::kStandardHeaderLength,
                                 static_cast<std::uint8_t*>(destination), size, reply, timeoutMs,
                                 callback, tessaly::kTransferIoMs});
}

TESSALY_API int32_t TRReceiveFileEx(const void* header, uint32_t headerLength, void* destination,
                                    const uint32_t* size, StatusReply* reply, uint32_t timeoutMs,
                                    TrProgressCallback callback) {
    return tessaly::ReceiveFile({static_cast<const std::uint8_t*>(header), headerLength,
                                 static_cast<std::uint8_t*>(destination), size, reply, timeoutMs,
                                 callback, tessaly::kExtendedFirstReplyMs});
}

}  // extern "C"
