#include "sendora/package/piped_copy.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sendora {

namespace {

// A chunk belongs to the reader while not full and to the writer while full; `full` changes
// only under the mutex, so the bytes are handed over with it.
struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool full = false;
};

}  // namespace

PipedCopyOutcome PipedCopy(const ChunkReader& read, const ChunkWriter& write,
                           std::size_t chunkBytes) {
    std::array<Chunk, 2> chunks;
    for (Chunk& chunk : chunks) chunk.data = std::make_unique_for_overwrite<char[]>(chunkBytes);
    std::mutex mutex;
    std::condition_variable changed;
    bool readingEnded = false;
    bool writeFailed = false;
    int writeErrno = 0;

    // The writer takes the chunks in the order they were filled; a chunk that is not full
    // once reading has ended means every chunk before it was written.
    std::thread writer;
    try {
        writer = std::thread([&] {
            for (std::size_t i = 0;; i = (i + 1) % chunks.size()) {
                Chunk& chunk = chunks[i];
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return chunk.full || readingEnded; });
                    if (!chunk.full) return;
                }
                const bool written = write(chunk.data.get(), chunk.size);
                const int error = errno;
                {
                    const std::lock_guard lock(mutex);
                    chunk.full = false;
                    if (!written) {
                        writeFailed = true;
                        writeErrno = error;
                    }
                }
                changed.notify_all();
                if (!written) return;
            }
        });
    } catch (const std::system_error&) {
        return {PipedCopyResult::NoThread, 0};
    }

    bool readFailed = false;
    for (std::size_t i = 0;; i = (i + 1) % chunks.size()) {
        Chunk& chunk = chunks[i];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !chunk.full || writeFailed; });
            if (writeFailed) break;
        }
        std::size_t filled = 0;
        bool atEnd = false;
        while (filled < chunkBytes) {
            const std::int64_t got = read(chunk.data.get() + filled, chunkBytes - filled);
            if (got < 0) {
                readFailed = true;
                break;
            }
            if (got == 0) {
                atEnd = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (readFailed) break;
        if (filled > 0) {
            {
                const std::lock_guard lock(mutex);
                chunk.size = filled;
                chunk.full = true;
            }
            changed.notify_all();
        }
        if (atEnd) break;
    }
    {
        const std::lock_guard lock(mutex);
        readingEnded = true;
    }
    changed.notify_all();
    writer.join();

    if (writeFailed) return {PipedCopyResult::WriteFailed, writeErrno};
    if (readFailed) return {PipedCopyResult::ReadFailed, 0};
    return {PipedCopyResult::Done, 0};
}

}  // namespace sendora
