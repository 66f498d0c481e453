#include "baseline_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

namespace bench {
namespace {

bool SendAll(int fd, const std::uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

// A 4-byte prefix and what follows it, in one call where the socket takes them at once.
bool SendJoined(int fd, const std::uint8_t* prefix, const std::uint8_t* bytes, size_t count) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(prefix), 4},
                      {const_cast<std::uint8_t*>(bytes), count}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) return false;
    const size_t done = static_cast<size_t>(sent);
    if (done < 4) return SendAll(fd, prefix + done, 4 - done) && SendAll(fd, bytes, count);
    return SendAll(fd, bytes + (done - 4), count - (done - 4));
}

bool SendPrefixed(int fd, const std::uint8_t* prefix, const std::uint8_t* bytes, size_t count,
                  Framing framing) {
    if (framing == Framing::JoinedLength) return SendJoined(fd, prefix, bytes, count);
    return SendAll(fd, prefix, 4) && SendAll(fd, bytes, count);
}

bool ReadReply(int fd, std::uint8_t* reply) {
    size_t got = 0;
    while (got < 32) {
        const ssize_t n = ::recv(fd, reply + got, 32 - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return reply[18] == 1;
}

std::uint32_t Window(const std::uint8_t* reply) {
    return reply[24] | (reply[25] << 8) | (reply[26] << 16) |
           (static_cast<std::uint32_t>(reply[27]) << 24);
}

}  // namespace

bool BaselineSend(std::uint16_t port, const std::vector<std::uint8_t>& header,
                  const std::vector<std::uint8_t>& data, Framing framing) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;

    const std::uint8_t command[4] = {0x1B, 0x69, 0x46, 0x44};
    std::uint8_t reply[32];
    ok = ok && SendPrefixed(fd, command, header.data(), header.size(), framing) &&
         ReadReply(fd, reply);
    size_t sent = 0;
    std::uint32_t window = ok ? Window(reply) : 0;
    while (ok && window > 0 && sent < data.size()) {
        window = static_cast<std::uint32_t>(std::min<size_t>(window, data.size() - sent));
        while (ok && window > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(window, 512);
            const std::uint8_t length[4] = {static_cast<std::uint8_t>(n),
                                            static_cast<std::uint8_t>(n >> 8), 0, 0};
            ok = SendPrefixed(fd, length, data.data() + sent, n, framing);
            sent += n;
            window -= n;
        }
        ok = ok && ReadReply(fd, reply);
        window = ok ? Window(reply) : 0;
    }
    ::close(fd);
    return ok && sent == data.size() && window == 0;
}

}  // namespace bench
