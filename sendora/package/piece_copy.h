// Copies an entry stored without compression into a file in pieces, on several threads at
// once: each reads its stretch of the package, checks it and writes it at its place, and the
// pieces' checksums are joined and compared with the entry's at the end.
//
// Reading and checking a large entry took one thread longer than the file system takes to
// write it; with the pieces spread over the processors the writing is what is left.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace sendora {

// Reads up to `size` bytes of the entry's data at `offset` into `into`: how many (0 past the
// end), or -1 on an error. A reader is used by one thread only.
using PieceReader = std::function<std::int64_t(char* into, std::size_t size, std::uint64_t offset)>;
// Makes a reader for one more thread: an empty function when none can be had (that thread
// then leaves its pieces to the others).
using PieceReaderMaker = std::function<PieceReader()>;

enum class PieceCopyResult {
    Done,         // every byte written and the checksum matches
    ReadFailed,   // a reader failed, or the data ended before `size` bytes
    WriteFailed,  // a write failed (writeErrno says why)
    Stopped,      // the stop flag was raised
    BadChecksum,  // every byte read and written, but the checksum differs
};

struct PieceCopyOutcome {
    PieceCopyResult result = PieceCopyResult::Done;
    int writeErrno = 0;
};

struct PieceCopyRequest {
    std::uint64_t size = 0;                   // bytes of data, all of which must be read
    std::uint32_t crc = 0;                    // the CRC-32 the data must have
    int target = -1;                          // written with pwrite at the data's own offsets
    unsigned threads = 1;                     // how many threads (the caller's included) may work
    std::size_t chunkBytes = 1 << 20;         // each thread's buffer (> 0), never zero-filled
    const std::atomic<bool>* stop = nullptr;  // null: never stopped
};

// The calling thread works with `first`; up to threads - 1 more threads each make their own
// reader with `more`. When several pieces fail, the first of them in the data is told.
PieceCopyOutcome CopyInPieces(const PieceReader& first, const PieceReaderMaker& more,
                              const PieceCopyRequest& request);

}  // namespace sendora
