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
    auto temporary = target;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.header.data()),
                  static_cast<std::streamsize>(file.header.size()));
        out.write(reinterpret_cast<const char*>(file.data.data()),
                  static_cast<std::streamsize>(file.data.size()));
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
        // Read whole, in one go: a printer may start with many large files.
        std::ifstream in(entry.path(), std::ios::binary | std::ios::ate);
        const auto size = in.tellg();
        if (!in || size < 0) continue;
        DataBytes bytes(static_cast<size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        if (in.gcount() != static_cast<std::streamsize>(size)) continue;
        // A file whose header length is out of range is not one this printer could hold.
        if (bytes.size() < kFixedHeaderLength) continue;
        const size_t headerLength = bytes[1];
        if (headerLength < kFixedHeaderLength || headerLength > kMaxHeaderLength ||
            bytes.size() < headerLength) {
            continue;
        }
        if (m_files.size() >= m_capacity) break;
        StoredFile file;
        file.slot = *slot;
        file.header.assign(bytes.begin(), bytes.begin() + static_cast<long>(headerLength));
        file.data.assign(bytes.begin() + static_cast<long>(headerLength), bytes.end());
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
    if (Full()) return std::nullopt;
    uint8_t slot = 1;
    while (m_files.count(slot) != 0) {
        if (slot == 255) return std::nullopt;
        ++slot;
    }
    StoredFile file{slot, std::move(header), std::move(data)};
    if (m_folder && m_incoming && m_incomingBytes == file.data.size()) {
        m_incoming->flush();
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
        DropIncoming();
        if (!WriteAtomically(*m_folder / FileNameFor(slot), file, error)) return std::nullopt;
    }
    m_files[slot] = std::move(file);
    return slot;
}

void FileStore::BeginIncoming(std::span<const uint8_t> header) {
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
    std::filesystem::remove(*m_folder / kIncomingName, ignored);
}

const StoredFile* FileStore::Find(uint8_t slot) const {
    const auto found = m_files.find(slot);
    return found == m_files.end() ? nullptr : &found->second;
}

bool FileStore::Remove(uint8_t slot) {
    if (m_files.erase(slot) == 0) return false;
    if (m_folder) {
        std::error_code ignored;
        std::filesystem::remove(*m_folder / FileNameFor(slot), ignored);
    }
    return true;
}

std::vector<const StoredFile*> FileStore::Files() const {
    std::vector<const StoredFile*> files;
    files.reserve(m_files.size());
    for (const auto& [slot, file] : m_files) files.push_back(&file);
    return files;
}

}  // namespace printersim
