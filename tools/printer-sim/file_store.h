// The files a simulated printer holds: in memory, and mirrored into a folder when one is
// given, so that tests can compare them with what was sent.
//
// Folder layout: one file per stored printer file, named after its slot as NNN.vx3 (001.vx3
// to 255.vx3), holding the header exactly as received followed by the data exactly as
// received. Files are written under a temporary name and renamed, so a reader never sees half
// of one; a delete removes the file. Files already in the folder when the printer starts are
// taken as stored (a printer keeps its files over a restart).
//
// With a folder, a stored file's data lives only there: it is read back when the file is
// asked for (Find), so taking in a large file costs no fresh memory of its size.
#ifndef PRINTER_SIM_FILE_STORE_H
#define PRINTER_SIM_FILE_STORE_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace printersim {

// Grows without zero-filling first: a file's data is copied into its room as it comes, and
// filling that room with zeros beforehand would be one more pass over fresh memory.
template <class T>
struct NoFillAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = NoFillAllocator<U>;
    };
    NoFillAllocator() = default;
    template <class U>
    NoFillAllocator(const NoFillAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
};
using DataBytes = std::vector<uint8_t, NoFillAllocator<uint8_t>>;

struct StoredFile {
    uint8_t slot = 0;
    std::vector<uint8_t> header;  // as received: 64 to 128 bytes
    DataBytes data;               // empty until asked for when the file lives in the folder
    uint64_t dataLength = 0;
};

class FileStore {
  public:
    // capacity: how many files the printer can hold (1 to 255).
    explicit FileStore(size_t capacity) : m_capacity(capacity) {}

    // Mirrors the store into folder (created if missing) and loads what is there already.
    // Returns false with a message when the folder cannot be used.
    bool AttachFolder(const std::filesystem::path& folder, std::string* error);

    bool Full() const { return m_files.size() >= m_capacity; }
    size_t Count() const { return m_files.size(); }

    bool HasFolder() const { return m_folder.has_value(); }

    // Stores a file in the lowest free slot; nothing when full or the folder write fails.
    // When the file was mirrored while it arrived (BeginIncoming), storing it is a rename and
    // `data` holds only what was not appended yet.
    std::optional<uint8_t> Add(std::vector<uint8_t> header, DataBytes data, std::string* error);

    // A file that is arriving is written to the folder as it comes (header first, then its
    // data piece by piece), so the store at its end does not stall the line; without a
    // folder these do nothing. DropIncoming forgets a file that will not be stored.
    void BeginIncoming(std::span<const uint8_t> header);
    void AppendIncoming(std::span<const uint8_t> data);
    void DropIncoming();
    bool Has(uint8_t slot) const { return m_files.count(slot) != 0; }
    // The file with its data (read back from the folder the first time it is asked for);
    // nothing when there is none or its data can no longer be read whole.
    const StoredFile* Find(uint8_t slot);
    bool Remove(uint8_t slot);

    // Stored files in slot order; their data may not be loaded (dataLength is).
    std::vector<const StoredFile*> Files() const;

    static std::string FileNameFor(uint8_t slot);

  private:
    size_t m_capacity;
    std::map<uint8_t, StoredFile> m_files;
    std::optional<std::filesystem::path> m_folder;
    std::unique_ptr<std::ofstream> m_incoming;
    uint64_t m_incomingBytes = 0;  // data bytes written after the header
};

}  // namespace printersim

#endif
