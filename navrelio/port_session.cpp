#include "navrelio/port_session.h"

#include "navrelio/deadline.h"
#include "navrelio/last_error.h"
#include "navrelio/port_resolver.h"
#include "platform/ascii.h"
#include "platform/listed_queues.h"

namespace navrelio {

// Locks the session for one call, unless the calling thread holds it for its transfer.
class PortSession::Lock {
  public:
    explicit Lock(PortSession& session)
        : m_mutex(session.m_mutex), m_locks(!session.HeldByThisThread()) {
        if (m_locks) m_mutex.lock();
    }
    ~Lock() {
        if (m_locks) m_mutex.unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    std::mutex& m_mutex;
    bool m_locks;
};

bool PortSession::Open(std::string_view printerName) {
    if (const auto listed = TakeListedPort(printerName)) {
        if (OpenPort(printerName, *listed)) return true;
        // The listing may be out of date: the queue removed, or moved to another port. Only
        // now is the spooler asked, and what it says now decides, as without a listing.
        const std::string refusal = LastErrorText();
        const CauseKind refusalKind = LastErrorKind();
        ClearLastError();
        // Past any listing of this process, which is what failed.
        const platform::SpoolerAfresh afresh;
        const auto now = LookUpQueuePort(printerName);
        if (!now) return false;
        if (*now == *listed) {
            NoteLastError(refusal, refusalKind);
            return false;
        }
        return OpenPort(printerName, *now);
    }
    const auto portName = LookUpQueuePort(printerName);
    if (!portName) {
        Close();
        return false;
    }
    return OpenPort(printerName, *portName);
}

void PortSession::Close() {
    const Lock lock(*this);
    m_stream.Close();
    m_transport.reset();
    m_printerName.clear();
    m_inTransfer = false;
    m_reconnectDue = false;
}

bool PortSession::OpenPort(std::string_view printerName, std::string_view portName) {
    // The printer opened before is let go first: it must not stay connected (a printer that
    // takes one connection at a time would refuse everyone else), and nothing meant for this
    // printer may reach it.
    Close();
    const auto address = ParsePortAddress(portName);
    if (!address) return false;
    auto transport = MakeTransport(*address);
    if (!transport) return false;
    platform::UniqueFd fd = transport->Connect(kConnectTimeoutMs);
    if (!fd.Valid()) {
        // A device node says why itself (busy, unplugged, no permission).
        NoteLastError(
            "port \"" + std::string(portName) + "\": the printer did not accept the connection",
            CauseKind::Refused);
        return false;
    }

    const Lock lock(*this);
    m_stream = PortStream(std::move(fd));
    m_transport = std::move(transport);
    m_printerName = std::string(printerName);
    m_inTransfer = false;
    m_reconnectDue = false;
    return true;
}

bool PortSession::ReconnectLocked(uint32_t timeoutMs) {
    if (!m_transport) return false;
    m_stream.Close();
    m_inTransfer = false;
    m_reconnectDue = false;
    platform::UniqueFd fd = m_transport->Connect(timeoutMs);
    if (!fd.Valid()) return false;
    m_stream = PortStream(std::move(fd));
    return true;
}

bool PortSession::WriteLocking(const uint8_t* data, uint32_t length, uint32_t* written,
                               uint32_t timeoutMs) {
    const Lock lock(*this);
    *written = 0;
    if (m_reconnectDue) {
        // The connection is made again on the caller's time: what the connect takes, the
        // write no longer has.
        const Deadline deadline(timeoutMs);
        if (!ReconnectLocked(timeoutMs)) return false;
        const int left = deadline.RemainingMs();
        if (left <= 0) return false;
        return m_stream.Write(data, length, written, static_cast<uint32_t>(left));
    }
    return m_stream.Write(data, length, written, timeoutMs);
}

bool PortSession::Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
    const Lock lock(*this);
    return m_stream.Read(data, length, read, timeoutMs);
}

bool PortSession::Reset() {
    const Lock lock(*this);
    if (!m_transport) return false;
    m_stream.Drain();
    m_stream.BufferWrites(false);
    if (m_stream.IsOpen() && !m_stream.IsBroken()) return true;
    // A reset has no time-out of its own; the connection is made again by the command's
    // first write or the transfer's begin, within their time-outs.
    m_reconnectDue = true;
    return true;
}

bool PortSession::BeginTransfer(std::string_view printerName, uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!HeldByThisThread()) lock.lock();
    if (!m_transport || !platform::EqualsIgnoreAsciiCase(printerName, m_printerName)) return false;
    if (m_reconnectDue || !m_stream.IsOpen() || m_stream.IsBroken()) {
        if (!ReconnectLocked(timeoutMs)) return false;
    }
    m_inTransfer = true;
    m_stream.BufferWrites(true);
    if (lock.owns_lock()) {
        // Kept locked until EndTransfer on this thread.
        lock.release();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return true;
}

bool PortSession::EndTransfer() {
    const bool holder = HeldByThisThread();
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!holder) lock.lock();
    m_inTransfer = false;
    // Bytes still gathered (a terminating chunk length, the last chunks) must reach the
    // printer; the caller learns when any written byte of the transfer never did.
    m_stream.Flush();
    m_stream.BufferWrites(false);
    const bool delivered = !m_stream.WritesLost();
    if (holder) {
        m_holder.store(std::thread::id{}, std::memory_order_relaxed);
        m_mutex.unlock();
    }
    return delivered;
}

}  // namespace navrelio
