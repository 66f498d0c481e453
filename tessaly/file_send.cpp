// Sending a printer file: command, header, then the windows the printer grants.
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

struct SendRequest {
    const std::uint8_t* header;
    std::uint32_t headerLength;
    const std::uint8_t* data;
    const std::uint32_t* size;
    StatusReply* reply;
    std::uint32_t timeoutMs;
    TrProgressCallback callback;
    bool extended;  // TRSendFileEx: longer wait for the reply that follows the last byte
};

class FileSender {
  public:
    FileSender(const SendRequest& request, std::uint32_t size)
        : m_request(request), m_size(size), m_progress(request.callback, size) {}

    std::int32_t Run();

  private:
    std::uint32_t ElapsedNow() const { return Elapsed(m_start, Ticks()); }
    bool BudgetExceeded() const { return ElapsedExceeds(ElapsedNow(), m_budget); }
    bool BudgetReached() const { return ElapsedReaches(ElapsedNow(), m_budget); }
    std::uint32_t Remaining() const { return m_size - m_sent; }
    std::uint32_t ReplyTimeout() const;
    // A read's own time-out, cut so that it never runs past the caller's budget.
    std::uint32_t ForRead(std::uint32_t readMs) const {
        return WithinBudget(readMs, m_start, m_request.timeoutMs, Ticks());
    }
    std::int32_t Finish();

    SendRequest m_request;
    std::uint32_t m_size;
    Progress m_progress;
    TransferSession m_session;
    std::uint32_t m_start = 0;
    std::int32_t m_budget = 0;
    std::uint32_t m_sent = 0;
};

// While the printer stores the file it answers the last window late: 1.5 ms per 1000 bytes.
std::uint32_t FileSender::ReplyTimeout() const {
    if (!m_request.extended || m_sent < m_size) return kTransferIoMs;
    const std::uint64_t storeMs = static_cast<std::uint64_t>(m_size) * 1500u / 1000000u;
    return storeMs >= kTransferIoMs ? static_cast<std::uint32_t>(storeMs) : kTransferIoMs;
}

std::int32_t FileSender::Run() {
    m_start = Ticks();
    if (!m_session.Begin()) return TR_ERR_TIMEOUT;
    if (!WriteAll(kCmdSendFile, kTransferIoMs)) return m_session.End(TR_ERR_WRITE);

    m_budget = TimeLeft(m_start, m_request.timeoutMs, Ticks());
    if (m_budget <= 0) return m_session.End(TR_ERR_TIMEOUT);
    if (BudgetReached()) return Finish();

    bool headerSent = false;
    std::uint32_t window = 0;
    for (;;) {
        if (m_sent >= m_size) return Finish();
        if (!m_progress.GoOn(m_sent)) return m_session.Terminate(TR_CANCELLED);

        if (!headerSent) {
            if (!WriteAll(m_request.header, m_request.headerLength, kTransferIoMs)) {
                return m_session.End(TR_ERR_WRITE);
            }
            headerSent = true;
            StatusReply first{};
            if (!ReadExact(&first, kReplySize, ForRead(kTransferIoMs))) {
                return m_session.End(TR_ERR_READ);
            }
            if (!Accepted(first)) return m_session.End(TR_ERR_PRINTER);
            HandOver(first, m_request.reply);
            const std::uint32_t granted = TRStatusWindowSize(&first);
            window = std::min(granted, Remaining());
            m_budget = TimeLeft(m_start, m_request.timeoutMs, Ticks());
            if (granted == 0) {
                // No window for any data: the printer will send no further reply, so the
                // transfer ends here as after any reply that grants nothing.
                m_session.EndNow();
                return Finish();
            }
        }

        // Once every byte is out, a stop cannot take the file back: the printer stores it
        // whatever we do. Its reply is still awaited, for one more reply time-out at most, so
        // that a file the printer confirms is told as sent and not as cancelled.
        bool stopAsked = false;
        std::uint32_t stopTick = 0;
        while (window > 0) {
            // Inside a window the printer expects data, so no ChunkLength 0 follows here.
            if (BudgetExceeded()) return m_session.End(TR_ERR_TIMEOUT);
            const std::uint32_t n = std::min(window, kMaxChunk);
            if (!WriteAll(ChunkLength(n), kTransferIoMs) ||
                !WriteAll(m_request.data + m_sent, n, kTransferIoMs)) {
                return m_session.End(TR_ERR_WRITE);
            }
            m_sent += n;
            window -= n;
            if (!m_progress.GoOn(m_sent)) {
                if (m_sent < m_size) return m_session.Terminate(TR_CANCELLED);
                stopAsked = true;
                stopTick = Ticks();
            }
        }

        if (BudgetExceeded()) return m_session.Terminate(TR_ERR_TIMEOUT);
        if (BudgetReached()) return m_session.End(TR_ERR_TIMEOUT);

        // The reply may come in pieces; gather it while time is left. A read that fails at
        // once means the line is gone: no reply can come, so stop waiting now.
        const std::uint32_t readMs = ReplyTimeout();
        ReplyCollector collector;
        bool complete = false;
        do {
            std::uint32_t limit = ForRead(readMs);
            if (stopAsked) {
                const std::uint32_t waited = Elapsed(stopTick, Ticks());
                if (waited >= readMs) break;
                limit = std::min(limit, readMs - waited);
            }
            const ReadEnd end = collector.ReadOnce(limit);
            if (end == ReadEnd::PortFailed) return m_session.End(TR_ERR_TIMEOUT);
            if (end == ReadEnd::Complete) complete = true;
            if (collector.Count() >= kReplySize) complete = true;
            if (!stopAsked && !m_progress.GoOn(m_sent)) {
                if (m_sent < m_size) return m_session.Terminate(TR_CANCELLED);
                stopAsked = true;
                stopTick = Ticks();
            }
        } while (!complete && collector.Count() < kReplySize && !BudgetReached());
        if (!complete && stopAsked) return m_session.Terminate(TR_CANCELLED);
        if (!complete || collector.Count() != kReplySize) return m_session.End(TR_ERR_TIMEOUT);

        const StatusReply& reply = collector.Reply();
        if (!Accepted(reply)) return m_session.End(TR_ERR_PRINTER);
        HandOver(reply, m_request.reply);
        const std::uint32_t granted = TRStatusWindowSize(&reply);
        if (granted == 0) {
            // The printer closed the transfer; Finish only decides the result.
            m_session.EndNow();
            return Finish();
        }
        window = std::min(granted, Remaining());
        if (BudgetReached()) return Finish();
    }
}

std::int32_t FileSender::Finish() {
    const bool goOn = m_progress.GoOn(m_sent);
    // Every byte went out and the printer accepted the last window: the file is stored, and a
    // stop asked for now changes nothing about that.
    if (m_sent >= m_size) return m_session.End(TR_OK);
    if (!goOn) return m_session.Terminate(TR_CANCELLED);
    return m_session.Terminate(TR_ERR_TIMEOUT);
}

std::int32_t SendFile(const SendRequest& request) {
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (request.header == nullptr || request.size == nullptr) return TR_ERR_WRITE;
    const std::uint32_t size = *request.size;
    // An empty file would end at once with only the command sent; refuse it instead of
    // reporting a transfer that never carried the header.
    if (size == 0 || request.data == nullptr) return TR_ERR_WRITE;
    Port().reset();
    return FileSender(request, size).Run();
}

}  // namespace
}  // namespace tessaly

extern "C" {

TESSALY_API int32_t TRSendFile(const void* header, const void* data, const uint32_t* size,
                               StatusReply* reply, uint32_t timeoutMs,
                               TrProgressCallback callback) {
    return tessaly::SendFile(
        {static_cast<const std::uint8_t*>(header), tessaly::kStandardHeaderLength,
         static_cast<const std::uint8_t*>(data), size, reply, timeoutMs, callback, false});
}

TESSALY_API int32_t TRSendFileEx(const void* header, uint32_t headerLength, const void* data,
                                 const uint32_t* size, StatusReply* reply, uint32_t timeoutMs,
                                 TrProgressCallback callback) {
    return tessaly::SendFile({static_cast<const std::uint8_t*>(header), headerLength,
                              static_cast<const std::uint8_t*>(data), size, reply, timeoutMs,
                              callback, true});
}

}  // extern "C"
