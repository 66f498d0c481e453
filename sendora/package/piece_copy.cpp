/*
 * Cuts the data into stretches of one size (the last may be shorter), which the calling thread and
 * its helpers take from a shared counter, each with its own reader and buffer. A piece that ends
 * other than Done raises a shared flag, and the other threads give up at their next chunk. The
 * results are looked at only after the helpers have joined, so the pieces need no lock. The
 * checksums are then combined in data order, whichever thread finished first.
 */
#include "sendora/package/piece_copy.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace sendora {
namespace {

struct Piece {
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    // Written by the one thread that takes the piece, read after every thread has joined.
    PieceCopyResult result = PieceCopyResult::Done;
    int writeErrno = 0;
    uLong crc = 0;
};

// pwrite may take fewer bytes than asked, so the rest is retried from where it stopped. It leaves
// the file position alone, so threads can share one descriptor. On false, errno is still that of
// the failed write.
bool WriteAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

class PieceWork {
  public:
    PieceWork(const PieceCopyRequest& request, std::vector<Piece>& pieces)
        : m_request(request), m_pieces(pieces) {}

    // Takes pieces until none is left or one failed.
    void Run(const PieceReader& read) {
        const auto buffer = std::make_unique_for_overwrite<char[]>(m_request.chunkBytes);
        for (;;) {
            if (m_failed.load(std::memory_order_relaxed)) return;
            // Each index is handed out once, so no two threads touch the same piece. Relaxed order
            // is enough: the vector is complete before the helpers start, and join publishes the
            // results.
            const std::size_t index = m_next.fetch_add(1, std::memory_order_relaxed);
            if (index >= m_pieces.size()) return;
            Piece& piece = m_pieces[index];
            Copy(read, piece, buffer.get());
            if (piece.result != PieceCopyResult::Done) {
                m_failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }

  private:
    void Copy(const PieceReader& read, Piece& piece, char* buffer) const {
        piece.crc = crc32(0, nullptr, 0);
        const std::uint64_t end = piece.from + piece.length;
        for (std::uint64_t at = piece.from; at < end;) {
            if ((m_request.stop != nullptr && m_request.stop->load(std::memory_order_relaxed)) ||
                m_failed.load(std::memory_order_relaxed)) {
                piece.result = PieceCopyResult::Stopped;
                return;
            }
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_request.chunkBytes, end - at));
            const std::int64_t got = read(buffer, wanted, at);
            // A count above `wanted` is refused too, since the checksum and the write below would
            // run past the buffer.
            if (got <= 0 || static_cast<std::uint64_t>(got) > wanted) {
                piece.result = PieceCopyResult::ReadFailed;  // an error, or the data ended
                return;
            }
            const auto size = static_cast<std::size_t>(got);
            piece.crc = crc32_z(piece.crc, reinterpret_cast<const Bytef*>(buffer), size);
            if (!WriteAllAt(m_request.target, buffer, size, at)) {
                piece.result = PieceCopyResult::WriteFailed;
                piece.writeErrno = errno;
                return;
            }
            at += size;
        }
    }

    const PieceCopyRequest& m_request;
    std::vector<Piece>& m_pieces;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_failed{false};
};

}  // namespace

PieceCopyOutcome CopyInPieces(const PieceReader& first, const PieceReaderMaker& more,
                              const PieceCopyRequest& request) {
    const unsigned threads = std::max(1u, request.threads);
    // Rounded up so that at most `threads` pieces arise: 10 bytes on 4 threads give 3, 3, 3 and 1.
    // Small sizes can give fewer, as 5 bytes give 2, 2 and 1. Size 0 gives no piece, and the
    // checksum compared is that of empty data.
    const std::uint64_t pieceBytes = (request.size + threads - 1) / threads;
    std::vector<Piece> pieces;
    for (std::uint64_t from = 0; from < request.size; from += pieceBytes) {
        pieces.push_back({from, std::min(pieceBytes, request.size - from)});
    }

    PieceWork work(request, pieces);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads && i < pieces.size(); ++i) {
        try {
            helpers.emplace_back([&work, &more] {
                // The reader is made on its own thread, so the readers open together.
                if (const PieceReader read = more()) work.Run(read);
            });
        } catch (const std::system_error&) {
            break;  // fewer threads: the others take its pieces
        }
    }
    work.Run(first);
    // The helpers hold references to `work` and `more`, so they must end before this function
    // returns.
    for (std::thread& helper : helpers) helper.join();

    // A piece stopped because another one failed is no failure of its own. A piece nobody
    // took (after a failure) still says Done.
    bool stopped = false;
    for (const Piece& piece : pieces) {
        if (piece.result == PieceCopyResult::Done) continue;
        if (piece.result != PieceCopyResult::Stopped) return {piece.result, piece.writeErrno};
        stopped = true;
    }
    if (stopped) return {PieceCopyResult::Stopped, 0};
    uLong crc = crc32(0, nullptr, 0);
    for (const Piece& piece : pieces) {
        // Combining needs the length of the piece being appended, and the pieces must come in data
        // order.
        crc = crc32_combine64(crc, piece.crc, static_cast<z_off64_t>(piece.length));
    }
    return {crc == request.crc ? PieceCopyResult::Done : PieceCopyResult::BadChecksum, 0};
}

}  // namespace sendora
