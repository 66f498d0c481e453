/*
 * Keeps a printer's stored files by slot, in memory or, once AttachFolder has succeeded, in a
 * folder with one file per slot. With a folder, a transfer can be streamed: BeginIncoming writes
 * the header to a part file, AppendIncoming adds data, and Add writes the rest and renames it to
 * its slot name, while DropIncoming abandons it. Headers and lengths stay in m_files; Find loads
 * the data from the folder when it is first asked for.
 */
#include "file_store.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "wire.h"

namespace printersim {
namespace {

// The file that is arriving; not a slot name, so it is never taken as stored.
constexpr const char* kIncomingName = "incoming.vx3.part";

bool WriteAtomically(const std::filesystem::path& target, const StoredFile& file,
                     std::string* error) {
    // The bytes go to a neighbouring name first, so the slot name never shows a half-written file.
    // A leftover such as 001.vx3.part is not seven characters long, so SlotFromName ignores it.
    auto temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.header.data()),
                  static_cast<std::streamsize>(file.header.size()));
        out.write(reinterpret_cast<const char*>(file.data.data()),
                  static_cast<std::streamsize>(file.data.size()));
        // Flushing brings buffered write errors out before the test, and the end of the block
        // closes the stream before the rename.
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary.string();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, target, code);
    if (code) {
        *error = "cannot rename " + temporary.string() + ": " + code.message();
        std::filesystem::remove(temporary, code);
        return false;
    }
    return true;
}

// NNN.vx3 with NNN from 001 to 255.
std::optional<uint8_t> SlotFromName(const std::string& name) {
    // The length test comes first, which keeps substr and the three digit reads in range.
    // "007.vx3" gives 7, while "000.vx3" and "256.vx3" are refused.
    if (name.size() != 7 || name.substr(3) != ".vx3") return std::nullopt;
    unsigned slot = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        slot = slot * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (slot == 0 || slot > 255) return std::nullopt;
    return static_cast<uint8_t>(slot);
}

}  // namespace

std::string FileStore::FileNameFor(uint8_t slot) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u.vx3", static_cast<unsigned>(slot));
    return name;
}

bool FileStore::AttachFolder(const std::filesystem::path& folder, std::string* error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code || !std::filesystem::is_directory(folder)) {
        *error = "cannot use store folder " + folder.string();
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        const auto slot = SlotFromName(entry.path().filename().string());
        if (!slot || !entry.is_regular_file()) continue;
        // Only the header is read now; the data stays in the folder until asked for.
        std::error_code sizeCode;
        const auto size = entry.file_size(sizeCode);
        std::ifstream in(entry.path(), std::ios::binary);
        uint8_t head[kMaxHeaderLength];
        in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(sizeof head));
        // A file shorter than the buffer makes the read fail, yet gcount still tells how many
        // bytes arrived, so small files are judged by that count.
        const auto got = static_cast<size_t>(in.gcount());
        // A file whose header length is out of range is not one this printer could hold.
        if (sizeCode || got < kFixedHeaderLength) continue;
        // The second byte of the header holds the header's own length.
        const size_t headerLength = head[1];
        // `size` is compared with the header length before the subtraction, because the unsigned
        // difference would wrap round for a shorter file.
        if (headerLength < kFixedHeaderLength || headerLength > kMaxHeaderLength ||
            got < headerLength || size < headerLength || size - headerLength > 0xFFFFFFFFu) {
            continue;
        }
        // Directory order is unspecified, so which files are kept when the folder holds more than
        // the capacity is not fixed.
        if (m_files.size() >= m_capacity) break;
        StoredFile file;
        file.slot = *slot;
        file.header.assign(head, head + headerLength);
        file.dataLength = size - headerLength;
        m_files[*slot] = std::move(file);
    }
    if (code) {
        *error = "cannot read store folder " + folder.string() + ": " + code.message();
        return false;
    }
    m_folder = folder;
    return true;
}

std::optional<uint8_t> FileStore::Add(std::vector<uint8_t> header, DataBytes data,
                                      std::string* error) {
    // A full store and a lack of free slots return nothing and leave *error alone; only a failed
    // write fills it.
    if (Full()) return std::nullopt;
    uint8_t slot = 1;
    // Takes the lowest free slot: with 1, 2 and 4 in use it picks 3. Testing for 255 before the
    // increment keeps the uint8_t from wrapping to 0.
    while (m_files.count(slot) != 0) {
        if (slot == 255) return std::nullopt;
        ++slot;
    }
    StoredFile file{slot, std::move(header), std::move(data), 0};
    file.dataLength = file.data.size();
    if (m_folder && m_incoming) {
        // In a streamed transfer `data` is just the part not yet appended. After two appends of
        // 4096 bytes and a final 100, dataLength is 8292. The header on disk is the one given to
        // BeginIncoming, so `header` must have the same length for Find to seek to the right
        // place.
        AppendIncoming(file.data);
        file.dataLength = m_incomingBytes;
        m_incoming->flush();
        // The stream state is read before reset() destroys the stream; reset() also closes the
        // file ahead of the rename.
        const bool written = static_cast<bool>(*m_incoming);
        m_incoming.reset();
        std::error_code code;
        const auto incoming = *m_folder / kIncomingName;
        if (written) std::filesystem::rename(incoming, *m_folder / FileNameFor(slot), code);
        if (!written || code) {
            *error = "cannot write " + (*m_folder / FileNameFor(slot)).string();
            std::filesystem::remove(incoming, code);
            return std::nullopt;
        }
    } else if (m_folder) {
        if (!WriteAtomically(*m_folder / FileNameFor(slot), file, error)) return std::nullopt;
    }
    if (m_folder) file.data = DataBytes{};  // read back when asked for
    m_files[slot] = std::move(file);
    return slot;
}

void FileStore::BeginIncoming(std::span<const uint8_t> header) {
    // Discards any unfinished transfer, as there is a single part file. Without a folder nothing
    // is opened, AppendIncoming does nothing, and the data must reach Add whole.
    DropIncoming();
    if (!m_folder) return;
    m_incoming = std::make_unique<std::ofstream>(*m_folder / kIncomingName,
                                                 std::ios::binary | std::ios::trunc);
    m_incoming->write(reinterpret_cast<const char*>(header.data()),
                      static_cast<std::streamsize>(header.size()));
    m_incomingBytes = 0;
}

void FileStore::AppendIncoming(std::span<const uint8_t> data) {
    if (!m_incoming) return;
    m_incoming->write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size()));
    m_incomingBytes += data.size();
}

void FileStore::DropIncoming() {
    if (!m_incoming) return;
    m_incoming.reset();
    std::error_code ignored;
    // m_incoming is opened only when a folder is set, so m_folder has a value here.
    std::filesystem::remove(*m_folder / kIncomingName, ignored);
}

const StoredFile* FileStore::Find(uint8_t slot) {
    const auto found = m_files.find(slot);
    if (found == m_files.end()) return nullptr;
    StoredFile& file = found->second;
    // Equal sizes mean the data is already loaded, or that the file has none. Loaded data stays in
    // m_files, so later calls skip the disk.
    if (file.data.size() == file.dataLength || !m_folder) return &file;
    // The data lives in the folder: read it whole, after the header, or give nothing.
    std::ifstream in(*m_folder / FileNameFor(slot), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file.header.size()));
    DataBytes data(static_cast<size_t>(file.dataLength));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A file that has become shorter gives null, although its slot still counts as used.
    if (!in || static_cast<uint64_t>(in.gcount()) != file.dataLength) return nullptr;
    file.data = std::move(data);
    return &file;
}

bool FileStore::Remove(uint8_t slot) {
    // The entry goes first, so the slot is free even if the file cannot be deleted. Pointers that
    // Find or Files gave for it end here.
    if (m_files.erase(slot) == 0) return false;
    if (m_folder) {
        std::error_code ignored;
        std::filesystem::remove(*m_folder / FileNameFor(slot), ignored);
    }
    return true;
}

// The entries may have empty `data` when it has not been loaded from the folder; dataLength holds
// the real size.
std::vector<const StoredFile*> FileStore::Files() const {
    std::vector<const StoredFile*> files;
    files.reserve(m_files.size());
    for (const auto& [slot, file] : m_files) files.push_back(&file);
    return files;
}

}  // namespace printersim
