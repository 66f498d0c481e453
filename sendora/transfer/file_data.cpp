#include "sendora/transfer/file_data.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace sendora {

namespace {

bool ReadAt(int fd, std::uint8_t* into, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file ended early
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

std::optional<FileData> FileData::Load(int fd, std::uint64_t offset, std::size_t length) {
    struct stat info {};
    if (fd < 0 || length == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (offset > fileSize || length > fileSize - offset) return std::nullopt;
    if (length <= kReadAtMost) {
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        if (!ReadAt(fd, bytes.get(), length, offset)) return std::nullopt;
        return FileData(std::move(bytes), length);
    }
    // The mapping starts at the file's beginning (offsets must be page-aligned); a header is at
    // most 128 bytes, so that costs nothing.
    const std::uint64_t total = offset + length;
    if (total > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    const auto mappedLength = static_cast<std::size_t>(total);
    void* base = ::mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) return std::nullopt;
    // Read once, front to back: let the kernel read ahead and drop pages behind.
    ::madvise(base, mappedLength, MADV_SEQUENTIAL);
    return FileData(base, mappedLength, static_cast<const std::uint8_t*>(base) + offset, length);
}

FileData::FileData(FileData&& other) noexcept
    : m_bytes(std::move(other.m_bytes)),
      m_base(other.m_base),
      m_mappedLength(other.m_mappedLength),
      m_data(other.m_data),
      m_size(other.m_size) {
    other.m_base = nullptr;
    other.m_data = nullptr;
    other.m_size = 0;
}

FileData::~FileData() {
    if (m_base != nullptr) ::munmap(m_base, m_mappedLength);
}

}  // namespace sendora
