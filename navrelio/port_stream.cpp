#include "navrelio/port_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "navrelio/deadline.h"

namespace navrelio {
namespace {

// Waits for the event on fd until the deadline. Returns the revents seen, 0 on time-out.
short WaitFor(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, deadline.RemainingMs());
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
        if (deadline.Passed()) return 0;
    }
}

bool IsTransient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A write or read on a drained drop of more than this is a printer streaming without end;
// the reset gives up rather than loop forever.
constexpr uint32_t kMaxDrainBytes = 4u * 1024u * 1024u;

}  // namespace

PortStream::PortStream(platform::UniqueFd fd) : m_fd(std::move(fd)) {
    struct stat info {};
    m_isSocket = m_fd.Valid() && ::fstat(m_fd.Get(), &info) == 0 && S_ISSOCK(info.st_mode);
    if (!m_isSocket) return;
    // A socket blocks only where a read waits for a reply (AwaitReply), and there for at most
    // kBlockingWaitMs; every other call says MSG_DONTWAIT. Waiting in the receive itself saves
    // a poll() per reply, which on a small window is a good part of its round trip.
    const timeval wait{kBlockingWaitMs / 1000, (kBlockingWaitMs % 1000) * 1000};
    const int flags = ::fcntl(m_fd.Get(), F_GETFL);
    m_blockingReads = flags >= 0 &&
                      ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 &&
                      ::fcntl(m_fd.Get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The first receive after a request: waits in the kernel for the reply (at most
// kBlockingWaitMs, and only when the deadline leaves that much), else polls as usual.
long PortStream::AwaitReply(uint8_t* data, uint32_t length, const Deadline& deadline) {
    if (m_blockingReads && deadline.RemainingMs() > static_cast<int>(kBlockingWaitMs + 20)) {
        const long got = ::recv(m_fd.Get(), data, length, MSG_NOSIGNAL);
        if (got >= 0 || !IsTransient(errno)) return got;
    }
    if (WaitFor(m_fd.Get(), POLLIN, deadline) == 0) {
        errno = EAGAIN;
        return -1;
    }
    return TransferIn(data, length);
}

void PortStream::Close() {
    m_fd.Reset();
    m_broken = false;
    m_buffering = false;  // nothing gathers for a descriptor that is gone
    DropPending();
}

void PortStream::DropPending() {
    if (m_pendingCount != 0) m_writesLost = true;
    m_pendingCount = 0;
    m_pendingMs = 0;
    m_pendingIdleMs = 0;
}

void PortStream::BufferWrites(bool on) {
    if (on && !m_buffering) {
        m_writesLost = false;
        if (!m_pending) m_pending = std::make_unique_for_overwrite<uint8_t[]>(kWriteBehindBytes);
    }
    m_buffering = on;
}

long PortStream::TransferOut(const iovec* parts, int count) {
    if (m_isSocket) {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(parts);
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL: a printer that hangs up must not end the process with SIGPIPE.
        return ::sendmsg(m_fd.Get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return ::writev(m_fd.Get(), parts, count);
}

long PortStream::TransferIn(uint8_t* data, uint32_t length) {
    if (m_isSocket) return ::recv(m_fd.Get(), data, length, MSG_DONTWAIT);
    return ::read(m_fd.Get(), data, length);
}

bool PortStream::WriteSlow(const uint8_t* data, uint32_t length, uint32_t* written,
                           uint32_t timeoutMs) {
    *written = 0;
    if (!m_fd.Valid() || m_broken) {
        DropPending();
        return false;
    }
    return SendAll(data, length, written, timeoutMs, timeoutMs);
}

bool PortStream::Flush() {
    if (m_pendingCount == 0) return true;
    uint32_t ignored = 0;
    return SendAll(nullptr, 0, &ignored, 0, 0);
}

bool PortStream::SendAll(const uint8_t* data, uint32_t length, uint32_t* written,
                         uint32_t timeoutMs, uint32_t idleMs) {
    *written = 0;
    if (!m_fd.Valid() || m_broken) {
        DropPending();
        return false;
    }
    const uint64_t totalMs = m_pendingMs + timeoutMs;
    const Deadline deadline(static_cast<uint32_t>(std::min<uint64_t>(totalMs, UINT32_MAX)));
    idleMs = std::max(idleMs, m_pendingIdleMs);
    Deadline idle(idleMs);
    const uint32_t pendingCount = m_pendingCount;
    uint32_t pendingSent = 0;
    bool ok = true;
    while (pendingSent < pendingCount || *written < length) {
        iovec parts[2];
        int count = 0;
        if (pendingSent < pendingCount) {
            parts[count++] = {m_pending.get() + pendingSent, pendingCount - pendingSent};
        }
        if (*written < length) {
            parts[count++] = {const_cast<uint8_t*>(data) + *written, length - *written};
        }
        const long sent = TransferOut(parts, count);
        if (sent > 0) {
            const uint32_t fromPending =
                std::min(static_cast<uint32_t>(sent), pendingCount - pendingSent);
            pendingSent += fromPending;
            *written += static_cast<uint32_t>(sent) - fromPending;
            idle = Deadline(idleMs);
            continue;
        }
        if (sent < 0 && !IsTransient(errno)) {
            m_broken = true;
            ok = false;
            break;
        }
        const Deadline& first = idle.RemainingMs() < deadline.RemainingMs() ? idle : deadline;
        if (first.Passed()) {
            ok = false;
            break;
        }
        const short events = WaitFor(m_fd.Get(), POLLOUT, first);
        if (events == 0) {
            ok = false;
            break;
        }
        if ((events & (POLLERR | POLLNVAL)) != 0 && (events & POLLOUT) == 0) {
            m_broken = true;
            ok = false;
            break;
        }
    }
    if (pendingSent < pendingCount) m_writesLost = true;
    m_pendingCount = 0;
    m_pendingMs = 0;
    m_pendingIdleMs = 0;
    return ok;
}

bool PortStream::Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
    *read = 0;
    if (!m_fd.Valid()) return false;
    const Deadline deadline(timeoutMs);
    // A reply can only follow what was asked, so gathered bytes go out first; when they
    // cannot, no reply will come either. Right after them nothing can have arrived yet, so
    // the read waits before it first looks.
    bool waitFirst = m_pendingCount != 0;
    if (!Flush()) return false;
    while (*read < length) {
        // Nothing more can arrive on a lost connection: fail at once with the bytes that did,
        // so the caller learns of the loss instead of waiting as for a slow printer.
        if (m_broken) return false;
        const long got = waitFirst ? AwaitReply(data + *read, length - *read, deadline)
                                   : TransferIn(data + *read, length - *read);
        waitFirst = false;
        if (got > 0) {
            *read += static_cast<uint32_t>(got);
            continue;
        }
        if (got == 0 && m_isSocket) {
            m_broken = true;  // end of stream: the printer hung up
            continue;
        }
        if (got < 0 && !IsTransient(errno)) {
            m_broken = true;
            continue;
        }
        if (deadline.Passed()) return false;
        if (got == 0) {
            // A device node may read 0 while it has nothing, even after poll() said it had;
            // pause briefly instead of spinning.
            ::poll(nullptr, 0, deadline.RemainingMs() < 10 ? deadline.RemainingMs() : 10);
            continue;
        }
        const short events = WaitFor(m_fd.Get(), POLLIN, deadline);
        if (events == 0) return false;
        if ((events & POLLNVAL) != 0) m_broken = true;
        if (!m_isSocket && (events & POLLIN) == 0 && (events & (POLLERR | POLLHUP)) != 0) {
            m_broken = true;
        }
    }
    return true;
}

void PortStream::Drain() {
    if (!m_fd.Valid() || m_broken) {
        DropPending();
        return;
    }
    Flush();
    uint8_t scratch[4096];
    uint32_t dropped = 0;
    while (dropped < kMaxDrainBytes) {
        const long got = TransferIn(scratch, sizeof scratch);
        if (got > 0) {
            dropped += static_cast<uint32_t>(got);
            continue;
        }
        if (got == 0 && m_isSocket) m_broken = true;
        if (got < 0 && !IsTransient(errno)) m_broken = true;
        return;
    }
}

}  // namespace navrelio
