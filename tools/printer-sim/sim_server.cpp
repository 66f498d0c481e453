#include "sim_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace printersim {
namespace {

constexpr size_t kReadSize = 64 * 1024;

std::string PeerText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + service;
}

int MsUntil(std::chrono::steady_clock::time_point when, std::chrono::steady_clock::time_point now) {
    if (when <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
}

}  // namespace

SimServer::SimServer(PrinterState& printer, Transcript* transcript,
                     std::optional<uint64_t> linkBitsPerSecond)
    : m_printer(printer), m_transcript(transcript) {
    if (linkBitsPerSecond) m_pacer.emplace(*linkBitsPerSecond);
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
    m_clientFd = fd;
    m_machine = std::make_unique<ProtocolMachine>(m_printer, m_transcript);
    m_lastInput = Clock::now();
    if (m_transcript != nullptr) m_transcript->Note("-- connection from " + PeerText(peer));
}

void SimServer::ReadClient() {
    std::vector<uint8_t> buffer(kReadSize);
    const ssize_t got = ::recv(m_clientFd, buffer.data(), buffer.size(), 0);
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
    buffer.resize(static_cast<size_t>(got));
    const auto now = Clock::now();
    m_pendingIn = std::move(buffer);
    m_pendingAt = m_pacer ? m_pacer->Book(m_pendingIn.size(), now) : now;
}

void SimServer::FeedPending(Clock::time_point now) {
    if (m_pendingIn.empty() || now < m_pendingAt || !m_machine) return;
    const std::vector<uint8_t> bytes = std::move(m_pendingIn);
    m_pendingIn.clear();
    m_machine->Feed(bytes);
    m_lastInput = now;
    TakeEmissions(now);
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

int SimServer::PollTimeoutMs(Clock::time_point now) const {
    int timeout = -1;
    const auto consider = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
    if (!m_pendingIn.empty()) consider(MsUntil(m_pendingAt, now));
    if (!m_out.empty()) consider(MsUntil(m_out.front().notBefore, now));
    if (m_machine && m_pendingIn.empty()) {
        if (const auto quiet = m_machine->QuietNoticeMs()) {
            consider(MsUntil(m_lastInput + std::chrono::milliseconds(*quiet), now));
        }
    }
    return timeout;
}

void SimServer::Run(int stopFd) {
    for (;;) {
        auto now = Clock::now();
        pollfd fds[3] = {{stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {-1, 0, 0}};
        if (m_clientFd >= 0) {
            fds[2].fd = m_clientFd;
            // Read only once the last bytes have crossed the emulated link and the machine
            // still listens; write only what is due.
            if (m_pendingIn.empty() && m_machine && !m_machine->Closed()) fds[2].events |= POLLIN;
            if (!m_out.empty() && m_out.front().notBefore <= now) fds[2].events |= POLLOUT;
        }
        const int ready = ::poll(fds, 3, PollTimeoutMs(now));
        if (ready < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        now = Clock::now();
        if ((fds[1].revents & POLLIN) != 0) Accept();
        if (m_clientFd >= 0 && fds[2].fd == m_clientFd) {
            if ((fds[2].revents & POLLIN) != 0) {
                ReadClient();
            } else if ((fds[2].revents & (POLLHUP | POLLERR)) != 0 && (fds[2].events & POLLIN)) {
                CloseClient("the line went down");
            }
        }
        now = Clock::now();
        FeedPending(now);
        if (m_machine && m_pendingIn.empty()) {
            const auto quiet = m_machine->QuietNoticeMs();
            if (quiet && now - m_lastInput >= std::chrono::milliseconds(*quiet)) {
                m_machine->OnQuiet();
                m_lastInput = now;
                TakeEmissions(now);
            }
        }
        WriteClient(Clock::now());
    }
}

}  // namespace printersim
