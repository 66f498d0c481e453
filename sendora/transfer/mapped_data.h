// The data part of a printer file, mapped read-only from the open file instead of copied: no
// zero-filled buffer, no second read, and the pages go back to the page cache when unmapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sendora {

class MappedData {
  public:
    // Maps `length` bytes at `offset` of the open file `fd`. None when the file does not hold
    // them or the mapping fails. The file is the job's own unpacked copy in its private
    // temporary folder, so it does not shrink under the mapping.
    static std::optional<MappedData> Map(int fd, std::uint64_t offset, std::size_t length);

    MappedData(MappedData&& other) noexcept;
    MappedData& operator=(MappedData&&) = delete;
    MappedData(const MappedData&) = delete;
    MappedData& operator=(const MappedData&) = delete;
    ~MappedData();

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

  private:
    MappedData(void* base, std::size_t mappedLength, const std::uint8_t* data, std::size_t size)
        : m_base(base), m_mappedLength(mappedLength), m_data(data), m_size(size) {}

    void* m_base = nullptr;
    std::size_t m_mappedLength = 0;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace sendora
