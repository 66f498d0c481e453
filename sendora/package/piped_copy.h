// Copies a stream from a reader to a writer on two threads: the calling thread reads into one
// chunk while a second thread writes the other, so that decompressing and checking a large
// entry overlaps with the file system's work on the bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sendora {

// Reads at most `size` bytes into `into`: how many (0 at the end), or -1 on an error.
using ChunkReader = std::function<std::int64_t(char* into, std::size_t size)>;
// Writes all `size` bytes; false on an error, with errno saying why.
using ChunkWriter = std::function<bool(const char* data, std::size_t size)>;

enum class PipedCopyResult {
    Done,         // everything read was written
    ReadFailed,   // the reader said -1; what it gave before may have been written
    WriteFailed,  // the writer said false (writeErrno); reading stopped
    NoThread,     // no second thread could be started; nothing was read or written
};

struct PipedCopyOutcome {
    PipedCopyResult result = PipedCopyResult::Done;
    int writeErrno = 0;
};

// Two chunks of `chunkBytes` (> 0) each, never zero-filled.
PipedCopyOutcome PipedCopy(const ChunkReader& read, const ChunkWriter& write,
                           std::size_t chunkBytes);

}  // namespace sendora
