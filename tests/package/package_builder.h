// Test helpers: a scratch folder and packages built with libzip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace packagetest {

// A fresh folder under /tmp, removed with everything in it (links not followed) at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, std::string_view content);
std::string ReadFile(const std::filesystem::path& path);

struct ZipEntry {
    enum class Kind { File, Folder, SymbolicLink };
    std::string name;
    std::string content;  // for a link: its target
    Kind kind = Kind::File;
    std::uint16_t encryption = 0;  // a ZIP_EM_* method, 0 for none
    bool stored = false;           // kept without compression instead of deflated
};

// Writes a zip archive of `entries` to `path` (deflated unless stored); false when libzip fails.
bool BuildZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The 128-byte record and data of a printer file: header length, model id, kind, data.
std::string PrinterFile(std::uint8_t headerLength, std::uint16_t modelId, std::uint8_t kind,
                        std::string_view data);

}  // namespace packagetest
