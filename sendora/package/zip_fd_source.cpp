/*
 * Serves libzip's requests on an open file through one callback, with an FdSource as the state
 * behind it. MakeFdSource records the file's size and time, creates that state and hands it to
 * libzip, which passes it back with each command until ZIP_SOURCE_FREE deletes it. Reads go
 * through Read, which answers short ones from a look-ahead window and sends long ones straight to
 * the caller's memory; both fetch with ReadAt. The read position lives in the state, so the
 * descriptor's own file offset plays no part.
 */
#include "sendora/package/zip_fd_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sendora {
namespace {

// libzip reads an entry's local header in pieces (its 30 fixed bytes, then the name, then the
// extra field): a read shorter than this fetches this much, and the next pieces come from it.
constexpr std::size_t kLookAheadBytes = 512;

// The state of one source. Its position, window and error change without a lock, so one source
// must not be used by two threads at once, though several sources may share one descriptor.
struct FdSource {
    int fd = -1;
    zip_uint64_t size = 0;
    time_t mtime = 0;
    zip_uint64_t offset = 0;
    zip_error_t error{};
    std::array<char, kLookAheadBytes> ahead{};
    // The window: `ahead` holds the file's bytes from aheadOffset up to aheadOffset + aheadLength.
    // Length 0 means nothing has been fetched yet.
    zip_uint64_t aheadOffset = 0;
    std::size_t aheadLength = 0;

    FdSource() { zip_error_init(&error); }
    ~FdSource() { zip_error_fini(&error); }
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;
};

// Reads `length` bytes at `offset` (fewer only at the end of the file); -1 on an error.
zip_int64_t ReadAt(FdSource& source, char* into, std::size_t length, zip_uint64_t offset) {
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from offset + done until the
    // piece is full or the file ends.
    while (done < length) {
        const ssize_t got =
            ::pread(source.fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            zip_error_set(&source.error, ZIP_ER_READ, errno);
            return -1;
        }
        if (got == 0) break;  // shorter than when the source was made: libzip finds it short
        done += static_cast<std::size_t>(got);
    }
    return static_cast<zip_int64_t>(done);
}

// With size 5000 and position 1000, a read of 30 fetches bytes 1000 to 1511 and gives the first
// 30. A read of 12 at 1030 is then copied from the window without a system call.
zip_int64_t Read(FdSource& source, void* data, zip_uint64_t length) {
    if (source.offset >= source.size) return 0;
    const zip_uint64_t left = source.size - source.offset;
    const auto wanted = static_cast<std::size_t>(length < left ? length : left);
    auto* into = static_cast<char*>(data);
    // The order of the tests matters, as the values are unsigned: each subtraction is reached only
    // when it cannot wrap. The window must hold the whole piece: with bytes 1000 to 1511 held, 20
    // bytes at 1500 miss, since 12 are left, and a new window is fetched from 1500.
    const bool inAhead = source.offset >= source.aheadOffset &&
                         source.offset - source.aheadOffset <= source.aheadLength &&
                         wanted <= source.aheadLength - (source.offset - source.aheadOffset);
    if (!inAhead && wanted < kLookAheadBytes) {
        const auto fetch = static_cast<std::size_t>(std::min<zip_uint64_t>(kLookAheadBytes, left));
        const zip_int64_t got = ReadAt(source, source.ahead.data(), fetch, source.offset);
        if (got < 0) return -1;
        source.aheadOffset = source.offset;
        source.aheadLength = static_cast<std::size_t>(got);
    }
    if (inAhead || wanted < kLookAheadBytes) {
        const std::size_t from = static_cast<std::size_t>(source.offset - source.aheadOffset);
        // A file that has shrunk can leave the window shorter than `wanted`, so the copy is cut to
        // what was really fetched.
        const std::size_t given = std::min(wanted, source.aheadLength - from);
        std::memcpy(into, source.ahead.data() + from, given);
        source.offset += given;
        return static_cast<zip_int64_t>(given);
    }
    // A read of 512 bytes or more that the window does not hold goes past it. The window stays
    // usable, since it carries its own file offset.
    const zip_int64_t got = ReadAt(source, into, wanted, source.offset);
    if (got > 0) source.offset += static_cast<zip_uint64_t>(got);
    return got;
}

// A failing command returns -1 and leaves its reason in source.error, which libzip then fetches
// with ZIP_SOURCE_ERROR.
zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& source = *static_cast<FdSource*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            source.offset = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return Read(source, data, length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            stat->size = source.size;
            stat->comp_size = source.size;
            stat->mtime = source.mtime;
            // The file's bytes are handed over as they are, so they count as stored and
            // unencrypted, and both sizes are equal.
            stat->comp_method = ZIP_CM_STORE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_MTIME |
                          ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source.error, data, length);
        case ZIP_SOURCE_FREE:
            // The temporary deletes the state at the end of this statement, so nothing may touch
            // `source` after it.
            std::unique_ptr<FdSource>{&source};  // made by MakeFdSource; the source's end
            return 0;
        case ZIP_SOURCE_SEEK: {
            // The helper turns the seek arguments into an absolute position and refuses one
            // outside the file; the old position then stays.
            const zip_int64_t offset = zip_source_seek_compute_offset(source.offset, source.size,
                                                                      data, length, &source.error);
            if (offset < 0) return -1;
            source.offset = static_cast<zip_uint64_t>(offset);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(source.offset);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0;  // an empty file is no package, as with libzip's own file sources
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

zip_source_t* MakeFdSource(int fd, zip_error_t* error) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        zip_error_set(error, ZIP_ER_OPEN, fd < 0 ? EBADF : errno);
        return nullptr;
    }
    auto state = std::make_unique<FdSource>();
    state->fd = fd;
    state->size = static_cast<zip_uint64_t>(info.st_size);
    state->mtime = info.st_mtim.tv_sec;
    // The unique_ptr keeps the state until libzip has accepted it. When creation fails, the state
    // is deleted here; releasing it earlier would leak it.
    zip_source_t* source = zip_source_function_create(Callback, state.get(), error);
    if (source == nullptr) return nullptr;
    state.release();  // freed by the source's ZIP_SOURCE_FREE
    return source;
}

}  // namespace sendora
