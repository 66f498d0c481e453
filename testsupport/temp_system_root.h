// A fresh system root for one test: a temporary folder that SENDORA_SYSTEM_ROOT points at,
// and a configuration folder that XDG_CONFIG_HOME points at (so HKEY_CURRENT_USER lands in
// it too); HOME points at <tmp>/home and SENDORA_SPOOLER is "described" (a CUPS test sets
// "cups"). The variables are restored and the folder is removed when the fixture ends.
//
//   <tmp>/root/              Root(): SENDORA_SYSTEM_ROOT (drivers/3/ and common/ exist)
//   <tmp>/config/            ConfigHome(): XDG_CONFIG_HOME (created on first write)
//
// Failures to make or write the folders are reported as test failures (ADD_FAILURE); nothing
// throws. Not thread-safe: the environment is process-wide, so one fixture at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class TempSystemRoot {
  public:
    TempSystemRoot();
    ~TempSystemRoot();
    TempSystemRoot(const TempSystemRoot&) = delete;
    TempSystemRoot& operator=(const TempSystemRoot&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    const std::filesystem::path& ConfigHome() const { return m_configHome; }
    std::filesystem::path Home() const { return m_base / "home"; }

    // Write the given text verbatim (hives must begin with the registry file header).
    void WriteSpooler(std::string_view json) const;
    void WriteMachineHive(std::string_view text) const;
    void WriteMachine64Hive(std::string_view text) const;
    void WriteUserHive(std::string_view text) const;

    // Writes `content` to `path` (relative paths are below Root()), creating its folders.
    void WriteFile(const std::filesystem::path& path, std::string_view content) const;

    // Reads a file back ("" when it cannot be read); relative paths are below Root().
    std::string ReadFile(const std::filesystem::path& path) const;

  private:
    std::filesystem::path m_base;
    std::filesystem::path m_root;
    std::filesystem::path m_configHome;
    std::optional<std::string> m_savedRoot;
    std::optional<std::string> m_savedConfigHome;
    std::optional<std::string> m_savedSpooler;
    std::optional<std::string> m_savedHome;
};

// The registry file header line followed by a line end and `body`: a convenient hive text.
std::string HiveText(std::string_view body);

}  // namespace testsupport
