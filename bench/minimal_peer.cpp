/*
 * Accepts connections one after another and plays the receiving side of a send on each. ServeOne
 * reads the command and header, grants a window, walks the length-prefixed chunks and answers with
 * the next window until the byte count from the header is used up. Its Reader may hold bytes that
 * arrived early, so everything read from a connection has to go through that same Reader.
 */
#include "minimal_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace bench {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// Buffered reads from the connection.
class Reader {
  public:
    explicit Reader(int fd) : m_fd(fd), m_buffer(kBufferBytes) {}

    // Up to `most` bytes that have arrived (waiting for at least one); empty at the end.
    std::pair<const std::uint8_t*, size_t> Take(size_t most) {
        // The buffer is refilled only once it is drained, so a returned pointer stays valid until
        // a later Take has to receive again. A request is never topped up: with 3 bytes left,
        // Take(4) returns 3.
        if (m_at == m_end) {
            const ssize_t got = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (got <= 0) return {nullptr, 0};
            m_at = 0;
            m_end = static_cast<size_t>(got);
        }
        const size_t n = std::min(most, m_end - m_at);
        const std::uint8_t* bytes = m_buffer.data() + m_at;
        m_at += n;
        return {bytes, n};
    }

    // Joins pieces that straddle a refill. On false, out may be partly filled.
    bool Exact(std::uint8_t* out, size_t count) {
        while (count > 0) {
            const auto [bytes, n] = Take(count);
            if (n == 0) return false;
            std::copy_n(bytes, n, out);
            out += n;
            count -= n;
        }
        return true;
    }

  private:
    int m_fd;
    std::vector<std::uint8_t> m_buffer;
    size_t m_at = 0;
    size_t m_end = 0;
};

std::uint32_t Le32(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool Reply(int fd, std::uint32_t window) {
    std::uint8_t reply[32] = {0x81, 0x20, 0x56};
    reply[18] = 1;
    for (int i = 0; i < 4; ++i) reply[24 + i] = static_cast<std::uint8_t>(window >> (8 * i));
    return ::send(fd, reply, sizeof reply, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
}

// windowSize must be above zero: with a zero window the chunk walk is skipped and left never
// falls.
void ServeOne(int fd, std::uint32_t windowSize,
              const std::optional<std::filesystem::path>& storeFile) {
    Reader in(fd);
    std::uint8_t header[4 + 128];
    if (!in.Exact(header, 4 + 64)) return;
    // The length is the second header byte, after the 4 command bytes. Clamping keeps it within
    // the array: 10 counts as 64 and 200 as 128. At 64 the next read asks for nothing and
    // succeeds.
    const size_t headerLength = std::clamp<size_t>(header[5], 64, 128);
    if (!in.Exact(header + 68, headerLength - 64)) return;
    std::uint64_t left = Le32(header + 4 + 16);
    int store = -1;
    if (storeFile) {
        // O_TRUNC empties the file for each connection, so it holds data of the latest send only.
        store = ::open(storeFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (store < 0) return;
    }
    // Data goes to the file in large writes, as any program that stores a stream would.
    std::vector<std::uint8_t> pending;
    pending.reserve(kBufferBytes * 4);
    const auto flush = [&] {
        // A short write counts as failure. Without a file, or with nothing pending, this succeeds
        // without a system call.
        const bool written =
            store < 0 || pending.empty() ||
            ::write(store, pending.data(), pending.size()) == static_cast<ssize_t>(pending.size());
        pending.clear();
        return written;
    };
    bool ok = Reply(fd, static_cast<std::uint32_t>(std::min<std::uint64_t>(windowSize, left)));
    while (ok && left > 0) {
        // Must match the window just granted in the reply, since the sender fills exactly that
        // much before it waits.
        std::uint64_t window = std::min<std::uint64_t>(windowSize, left);
        while (ok && window > 0) {
            std::uint8_t length[4];
            ok = in.Exact(length, 4);
            std::uint32_t chunk = ok ? Le32(length) : 0;
            // A zero chunk, or one larger than the rest of the window, ends the connection without
            // a reply. In a window of 1000, a chunk of 512 leaves 488, so a second 512 is refused.
            ok = ok && chunk > 0 && chunk <= window;
            window -= ok ? chunk : 0;
            left -= ok ? chunk : 0;
            while (ok && chunk > 0) {
                const auto [bytes, n] = in.Take(chunk);
                ok = n > 0;
                if (store >= 0) pending.insert(pending.end(), bytes, bytes + n);
                chunk -= static_cast<std::uint32_t>(n);
            }
        }
        // Checked once per window, so pending can outgrow its reserve when windows are large.
        // Flushing before the reply means the final reply follows the write of the last data.
        if (pending.size() >= kBufferBytes * 4 || left == 0) ok = ok && flush();
        ok = ok && Reply(fd, static_cast<std::uint32_t>(std::min<std::uint64_t>(windowSize, left)));
    }
    if (store >= 0) ::close(store);
}

}  // namespace

void ServeMinimalPeer(int listenFd, std::uint32_t window,
                      const std::optional<std::filesystem::path>& storeFile) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ServeOne(fd, window, storeFile);
        ::close(fd);
    }
}

}  // namespace bench
