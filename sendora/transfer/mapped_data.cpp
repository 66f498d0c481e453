#include "sendora/transfer/mapped_data.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <limits>

namespace sendora {

std::optional<MappedData> MappedData::Map(int fd, std::uint64_t offset, std::size_t length) {
    struct stat info {};
    if (fd < 0 || length == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (offset > fileSize || length > fileSize - offset) return std::nullopt;
    // The mapping starts at the file's beginning (offsets must be page-aligned); a header is at
    // most 128 bytes, so that costs nothing.
    const std::uint64_t total = offset + length;
    if (total > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    const auto mappedLength = static_cast<std::size_t>(total);
    void* base = ::mmap(nullptr, mappedLength, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) return std::nullopt;
    // Read once, front to back: let the kernel read ahead and drop pages behind.
    ::madvise(base, mappedLength, MADV_SEQUENTIAL);
    return MappedData(base, mappedLength, static_cast<const std::uint8_t*>(base) + offset, length);
}

MappedData::MappedData(MappedData&& other) noexcept
    : m_base(other.m_base),
      m_mappedLength(other.m_mappedLength),
      m_data(other.m_data),
      m_size(other.m_size) {
    other.m_base = nullptr;
}

MappedData::~MappedData() {
    if (m_base != nullptr) ::munmap(m_base, m_mappedLength);
}

}  // namespace sendora
