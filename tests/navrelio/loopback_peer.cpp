/*
 * Plays the printer's side of a connection over plain blocking sockets. A factory binds and
 * listens, and the resulting object owns every descriptor, plus the temporary folder in the Unix
 * case, until its destructor releases them. Accept must succeed before Send or Receive can move
 * bytes, since both work on the one current connection. Hangup drops that connection but leaves
 * the listener open, so a client can connect again.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace navrelio_test {

LoopbackPeer LoopbackPeer::Tcp() {
    LoopbackPeer peer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 in the bind lets the kernel pick a free port, which getsockname then writes back into
    // address for the port name. On failure the peer keeps m_listenFd at -1, so Listening() is
    // false.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size)) {
        if (fd >= 0) ::close(fd);
        return peer;
    }
    peer.m_listenFd = fd;
    peer.m_portName = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return peer;
}

LoopbackPeer LoopbackPeer::Unix() {
    LoopbackPeer peer;
    char pattern[] = "/tmp/navrelio-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return peer;
    // Stored before the socket steps, so the destructor removes the folder even when one of them
    // fails.
    peer.m_folder = pattern;
    const std::string path = peer.m_folder + "/printer.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return peer;
    }
    peer.m_listenFd = fd;
    peer.m_portName = "unix:" + path;
    return peer;
}

// The source is left with -1 and empty containers, so its destructor closes no descriptor and
// deletes no folder now owned here.
LoopbackPeer::LoopbackPeer(LoopbackPeer&& other) noexcept
    : m_listenFd(std::exchange(other.m_listenFd, -1)),
      m_connFd(std::exchange(other.m_connFd, -1)),
      m_portName(std::move(other.m_portName)),
      m_folder(std::exchange(other.m_folder, std::string())),
      m_fillers(std::exchange(other.m_fillers, {})) {}

LoopbackPeer::~LoopbackPeer() {
    Hangup();
    for (const int fd : m_fillers) ::close(fd);
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool LoopbackPeer::Accept(int timeoutMs) {
    pollfd entry{m_listenFd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1) return false;
    // The old connection is dropped only once a new one is waiting; a time-out leaves it in place.
    Hangup();
    m_connFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connFd >= 0;
}

void LoopbackPeer::Send(const std::vector<std::uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t sent = ::send(m_connFd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return;
        at += static_cast<size_t>(sent);
    }
}

std::vector<std::uint8_t> LoopbackPeer::Receive(size_t count, int timeoutMs) {
    std::vector<std::uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        pollfd entry{m_connFd, POLLIN, 0};
        // Each wait gets the full timeoutMs again, so bytes trickling in can stretch the call well
        // beyond it.
        if (::poll(&entry, 1, timeoutMs) != 1) break;
        const ssize_t n = ::recv(m_connFd, bytes.data() + got, count - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void LoopbackPeer::FillQueue() {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // Kept open until destruction, because closing a filler could free its place in the queue.
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        pollfd entry{fd, POLLOUT, 0};
        // A connection the queue has no room for stays unanswered.
        if (::poll(&entry, 1, 100) == 0) return;
    }
}

void LoopbackPeer::Hangup() {
    if (m_connFd >= 0) ::close(m_connFd);
    m_connFd = -1;
}

}  // namespace navrelio_test
