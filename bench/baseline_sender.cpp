/*
 * Sends one header and its data over a blocking socket, at the pace the 32-byte replies allow.
 * RawSend opens a connection, lends it to RawSendOn and closes it; RawSendOn alternates one write
 * with one reply until the data is out or a step fails. No state outlives a call, so a failed send
 * is simply reported as false. WireBytes does no I/O: it computes the byte total of the same
 * exchange.
 */
#include "baseline_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

bool SendAll(int fd, const std::uint8_t* bytes, size_t count) {
    while (count > 0) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
        // connection a false return instead of a SIGPIPE that would end the process.
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReadReply(int fd, std::uint8_t* reply) {
    size_t got = 0;
    // TCP may deliver a reply in pieces. Asking only for what is still lacking leaves the bytes of
    // a later reply in the socket.
    while (got < 32) {
        const ssize_t n = ::recv(fd, reply + got, 32 - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return reply[18] == 1;
}

std::uint32_t Window(const std::uint8_t* reply) {
    // The top byte is widened before its shift, because 0x80 or more shifted by 24 does not fit a
    // signed int.
    return reply[24] | (reply[25] << 8) | (reply[26] << 16) |
           (static_cast<std::uint32_t>(reply[27]) << 24);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RawSend(std::uint16_t port, const std::vector<std::uint8_t>& header,
             const std::vector<std::uint8_t>& data) {
    const int fd = ConnectTo(port);
    if (fd < 0) return false;
    const bool ok = RawSendOn(fd, header, data);
    ::close(fd);
    return ok;
}

bool RawSendOn(int fd, const std::vector<std::uint8_t>& header,
               const std::vector<std::uint8_t>& data) {
    bool ok = true;

    std::vector<std::uint8_t> out = {0x1B, 0x69, 0x46, 0x44};
    out.insert(out.end(), header.begin(), header.end());
    std::uint8_t reply[32];
    ok = ok && SendAll(fd, out.data(), out.size()) && ReadReply(fd, reply);
    size_t sent = 0;
    std::uint32_t window = ok ? Window(reply) : 0;
    while (ok && window > 0 && sent < data.size()) {
        // The last window shrinks to the data left. The minimum is taken in size_t, so a large
        // remainder is not cut to 32 bits before the comparison.
        window = static_cast<std::uint32_t>(std::min<size_t>(window, data.size() - sent));
        // Room for the data plus a 4-byte length per chunk, rounded up: a window of 1000 has (1000
        // + 511) / 512 = 2 chunks and takes 1008 bytes, 4 + 512 + 4 + 488.
        out.resize(window + 4 * ((window + 511) / 512));
        std::uint8_t* at = out.data();
        for (std::uint32_t left = window; left > 0;) {
            const std::uint32_t n = std::min<std::uint32_t>(left, 512);
            PutLe32(at, n);
            std::copy_n(data.data() + sent, n, at + 4);
            at += 4 + n;
            sent += n;
            left -= n;
        }
        ok = SendAll(fd, out.data(), out.size()) && ReadReply(fd, reply);
        window = ok ? Window(reply) : 0;
    }
    // A zero window with data still unsent ends the loop and counts as failure. Empty data skips
    // the loop, so the reply to the header must already grant zero.
    return ok && sent == data.size() && window == 0;
}

double WireBytes(std::uint64_t headerBytes, std::uint64_t dataBytes, std::uint32_t window) {
    // With a 64-byte header, 1000 data bytes and a window of 512, there are 2 windows and 2
    // chunks: 4 + 64 + 1000 + 8 + 32 * 3 = 1172.
    const double windows = std::ceil(static_cast<double>(dataBytes) / window);
    const double chunks = std::ceil(static_cast<double>(dataBytes) / 512.0);
    return 4.0 + static_cast<double>(headerBytes) + static_cast<double>(dataBytes) + 4 * chunks +
           32 * (windows + 1);
}

}  // namespace bench
