#include "sim_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace printersim {
namespace {

constexpr size_t kReadSize = 256 * 1024;
// Inside a window the server asks to be woken only once this much of the rest has come (or
// after kLowWaterWaitMs, should the host stop short), rather than for every small segment.
constexpr uint64_t kMaxLowWater = 128 * 1024;
constexpr int kLowWaterWaitMs = 20;
// The first read after a pause takes no more than a command or chunk length.
constexpr size_t kCommandBytes = 4;

std::string PeerText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + service;
}

}  // namespace

SimServer::SimServer(PrinterState& printer, Transcript* transcript,
                     std::optional<uint64_t> linkBitsPerSecond)
    : m_printer(printer), m_transcript(transcript) {
    if (linkBitsPerSecond) {
        m_pacer.emplace(*linkBitsPerSecond);
        // An emulated link wakes the server every few microseconds (a reply is due a few
        // microseconds after the bytes it answers); the kernel's default slack of 50 us per
        // timed wait would stand the link idle for that long each time.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
}

SimServer::~SimServer() {
    if (m_clientFd >= 0) ::close(m_clientFd);
    if (m_listenFd >= 0) ::close(m_listenFd);
}

bool SimServer::Listen(const std::string& host, uint16_t port, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        *error = "cannot resolve " + host + ": " + ::gai_strerror(status);
        return false;
    }
    std::string lastError = "no address";
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                entry->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A host sends many small segments (4-byte lengths, 512-byte chunks); a roomy receive
        // buffer keeps their per-segment overhead from closing the window on it. Accepted
        // connections inherit it.
        // An emulated link must hold the host back as a real one does, so then the buffer
        // is only as large as the bytes a fast link has in flight; else a host would see its
        // whole file taken at once and the link only in the last reply.
        const int receiveBuffer = m_pacer ? 128 << 10 : 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(fd, 8) == 0) {
            sockaddr_storage bound{};
            socklen_t size = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
            m_port = bound.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            m_listenFd = fd;
            break;
        }
        lastError = std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (m_listenFd < 0) {
        *error = "cannot listen on " + host + ":" + service + ": " + lastError;
        return false;
    }
    return true;
}

void SimServer::CloseClient(const std::string& why) {
    if (m_clientFd < 0) return;
    if (m_transcript != nullptr) m_transcript->Note("-- connection closed: " + why);
    ::close(m_clientFd);
    m_clientFd = -1;
    m_machine.reset();
    m_pendingIn.clear();
    m_out.clear();
}

void SimServer::Accept() {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &size,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    CloseClient("a new connection takes its place");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (m_pacer) ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    m_clientFd = fd;
    m_lowWater = 1;
    m_backlogged = false;
    m_machine = std::make_unique<ProtocolMachine>(m_printer, m_transcript);
    m_lastInput = Clock::now();
    if (m_transcript != nullptr) m_transcript->Note("-- connection from " + PeerText(peer));
}

void SimServer::UpdateLowWater() {
    // An emulated link books bytes from the moment they are read, so they must be read as
    // they come; waiting for many would put the wait on the link's account.
    if (m_clientFd < 0 || !m_machine || m_pacer) return;
    const int wanted =
        static_cast<int>(std::clamp<uint64_t>(m_machine->BytesBeforeReply(), 1, kMaxLowWater));
    if (wanted == m_lowWater) return;
    if (::setsockopt(m_clientFd, SOL_SOCKET, SO_RCVLOWAT, &wanted, sizeof wanted) == 0) {
        m_lowWater = wanted;
    }
}

void SimServer::ReadClient() {
    // Copies still waiting point into the buffer: made before it is grown or read into.
    m_machine->FlushCopies();
    if (m_readBuffer.size() != kReadSize) m_readBuffer.resize(kReadSize);
    // With an emulated link, the first bytes after a pause are read on their own with the
    // kernel's arrival time, so the link starts when they came, not when the server woke.
    const bool firstAfterPause = m_pacer && !m_backlogged;
    const size_t want = firstAfterPause ? kCommandBytes : m_readBuffer.size();
    char control[CMSG_SPACE(sizeof(timespec))] = {};
    iovec part{m_readBuffer.data(), want};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(m_clientFd, &message, MSG_DONTWAIT);
    if (got == 0) {
        CloseClient("the host hung up");
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            CloseClient(std::string("read failed: ") + std::strerror(errno));
        }
        return;
    }
    const auto now = Clock::now();
    if (!m_pacer) {
        // Without a link to emulate, the bytes go to the protocol straight from the buffer
        // they were read into, and a file's data is copied out of it only once the reply
        // is sent (Run flushes before the next read).
        m_machine->Feed(std::span<const uint8_t>(m_readBuffer.data(), static_cast<size_t>(got)),
                        /*copyLater=*/true);
        m_lastInput = now;
        TakeEmissions(now);
        UpdateLowWater();
        return;
    }
    m_pendingIn.assign(m_readBuffer.begin(), m_readBuffer.begin() + got);
    auto ready = now;
    if (m_backlogged) {
        // Bytes already waiting when the link fell free count from then, so a server the
        // scheduler wakes late does not slow the emulated link down.
        ready = std::min(now, m_backloggedSince);
    } else if (firstAfterPause) {
        for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
             entry = CMSG_NXTHDR(&message, entry)) {
            if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec arrived{};
            std::memcpy(&arrived, CMSG_DATA(entry), sizeof arrived);
            const auto age =
                std::chrono::system_clock::now().time_since_epoch() -
                (std::chrono::seconds(arrived.tv_sec) + std::chrono::nanoseconds(arrived.tv_nsec));
            if (age > Clock::duration::zero() && age < std::chrono::seconds(1)) {
                ready = now - std::chrono::duration_cast<Clock::duration>(age);
            }
        }
    }
    m_backlogged = false;
    m_pendingAt = m_pacer->Book(m_pendingIn.size(), ready);
    // The printer takes the bytes at once and its answer leaves the moment they have crossed
    // the link: its own work is then done while they cross, not on the link's time.
    m_machine->Feed(m_pendingIn);
    m_lastInput = m_pendingAt;
    TakeEmissions(m_pendingAt);
}

void SimServer::OnLinkCrossed(Clock::time_point now) {
    // With an emulated link: the bytes last read have crossed it, so the next may be read.
    if (m_pendingIn.empty() || now < m_pendingAt || !m_machine) return;
    int queued = 0;
    m_backlogged = ::ioctl(m_clientFd, FIONREAD, &queued) == 0 && queued > 0;
    m_backloggedSince = m_pendingAt;
    m_pendingIn.clear();  // keeps its room for the next read
}

void SimServer::TakeEmissions(Clock::time_point now) {
    if (!m_machine) return;
    for (auto& emission : m_machine->TakeEmissions()) {
        Outgoing out;
        const auto after = m_out.empty() ? now : std::max(now, m_out.back().notBefore);
        out.notBefore = after + std::chrono::milliseconds(emission.delayMs);
        if (m_pacer && !emission.bytes.empty()) {
            out.notBefore = m_pacer->Book(emission.bytes.size(), out.notBefore);
        }
        out.bytes = std::move(emission.bytes);
        out.closeAfter = emission.closeAfter;
        m_out.push_back(std::move(out));
    }
}

void SimServer::WriteClient(Clock::time_point now) {
    while (m_clientFd >= 0 && !m_out.empty() && m_out.front().notBefore <= now) {
        Outgoing& front = m_out.front();
        if (front.sent < front.bytes.size()) {
            const ssize_t sent = ::send(m_clientFd, front.bytes.data() + front.sent,
                                        front.bytes.size() - front.sent, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                CloseClient(std::string("write failed: ") + std::strerror(errno));
                return;
            }
            front.sent += static_cast<size_t>(sent);
            if (front.sent < front.bytes.size()) return;
        }
        const bool close = front.closeAfter;
        m_out.pop_front();
        if (close) {
            CloseClient("the printer hung up");
            return;
        }
    }
}

std::optional<SimServer::Clock::time_point> SimServer::NextWake(Clock::time_point now) const {
    std::optional<Clock::time_point> wake;
    const auto consider = [&](Clock::time_point when) {
        if (!wake || when < *wake) wake = when;
    };
    if (!m_pendingIn.empty()) consider(m_pendingAt);
    if (!m_out.empty()) consider(m_out.front().notBefore);
    if (m_machine && m_pendingIn.empty()) {
        if (const auto quiet = m_machine->QuietNoticeMs()) {
            consider(m_lastInput + std::chrono::milliseconds(*quiet));
        }
        if (m_lowWater > 1) consider(now + std::chrono::milliseconds(kLowWaterWaitMs));
    }
    return wake;
}

void SimServer::Run(int stopFd) {
    for (;;) {
        auto now = Clock::now();
        // Not accepting leaves the next host in the listen queue: its connection is made, as
        // on a printer that takes one host at a time, but nothing answers it yet.
        const bool accepting = !m_oneConnection || m_clientFd < 0;
        pollfd fds[3] = {{stopFd, POLLIN, 0}, {accepting ? m_listenFd : -1, POLLIN, 0}, {-1, 0, 0}};
        if (m_clientFd >= 0) {
            fds[2].fd = m_clientFd;
            // Read only once the last bytes have crossed the emulated link and the machine
            // still listens; write only what is due.
            if (m_pendingIn.empty() && m_machine && !m_machine->Closed()) fds[2].events |= POLLIN;
            if (!m_out.empty() && m_out.front().notBefore <= now) fds[2].events |= POLLOUT;
        }
        // ppoll() wakes to the microsecond: an emulated link loses no time to rounding.
        const auto wake = NextWake(now);
        timespec timeout{};
        if (wake) {
            const auto left = std::max(Clock::duration::zero(), *wake - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        const int ready = ::ppoll(fds, 3, wake ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        now = Clock::now();
        if ((fds[1].revents & POLLIN) != 0) Accept();
        if (m_clientFd >= 0 && fds[2].fd == m_clientFd) {
            // Below the low-water mark poll() stays quiet; after its short wait take what
            // there is.
            const bool lowWaterWait = ready == 0 && m_lowWater > 1 && (fds[2].events & POLLIN);
            if ((fds[2].revents & POLLIN) != 0 || lowWaterWait) {
                ReadClient();
            } else if ((fds[2].revents & (POLLHUP | POLLERR)) != 0 && (fds[2].events & POLLIN)) {
                CloseClient("the line went down");
            }
        }
        now = Clock::now();
        OnLinkCrossed(now);
        if (m_machine && m_pendingIn.empty()) {
            const auto quiet = m_machine->QuietNoticeMs();
            if (quiet && now - m_lastInput >= std::chrono::milliseconds(*quiet)) {
                m_machine->OnQuiet();
                m_lastInput = now;
                TakeEmissions(now);
            }
        }
        WriteClient(Clock::now());
        // The data of the window just answered goes into its file while the host, its reply
        // in hand, prepares the next window: the copy into fresh memory (the printer keeps
        // the file) is then off the line's path.
        if (m_machine) m_machine->FlushCopies();
    }
}

}  // namespace printersim
