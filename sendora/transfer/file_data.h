// The data part of a printer file as the sender needs it, never zero-filled: a large file is
// mapped read-only (no copy; its pages go back to the page cache when unmapped), a small one is
// read once into uninitialised storage, which costs fewer system calls and no page faults or
// unmapping in a process with threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace sendora {

class FileData {
  public:
    // Data of at most this many bytes is read rather than mapped.
    static constexpr std::size_t kReadAtMost = 1024 * 1024;

    // The `length` bytes at `offset` of the open file `fd`. None when the file does not hold
    // them or they cannot be read or mapped. The file is the job's own unpacked copy in its
    // private temporary folder, so it does not shrink under a mapping.
    static std::optional<FileData> Load(int fd, std::uint64_t offset, std::size_t length);

    FileData(FileData&& other) noexcept;
    FileData& operator=(FileData&&) = delete;
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;
    ~FileData();

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    bool IsMapped() const { return m_base != nullptr; }

  private:
    FileData(void* base, std::size_t mappedLength, const std::uint8_t* data, std::size_t size)
        : m_base(base), m_mappedLength(mappedLength), m_data(data), m_size(size) {}
    FileData(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
        : m_bytes(std::move(bytes)), m_data(m_bytes.get()), m_size(size) {}

    std::unique_ptr<std::uint8_t[]> m_bytes;  // when read
    void* m_base = nullptr;                   // when mapped
    std::size_t m_mappedLength = 0;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace sendora
