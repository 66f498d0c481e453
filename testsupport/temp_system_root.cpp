#include "testsupport/temp_system_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/process_configuration.h"
#include "platform/registry.h"

namespace testsupport {
namespace {

// Keeps an unset variable apart from an empty one, so that RestoreEnv can unset it again. The
// value is copied because a later setenv may invalidate the pointer getenv returned.
std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void RestoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

std::filesystem::path TempFolder() {
    // A relative or empty TMPDIR is passed over, which keeps the base path absolute. WriteUserHive
    // depends on that: its path must not be placed under the root by WriteFile.
    const char* tmp = std::getenv("TMPDIR");
    return (tmp != nullptr && tmp[0] == '/') ? std::filesystem::path(tmp)
                                             : std::filesystem::path("/tmp");
}

}  // namespace

TempSystemRoot::TempSystemRoot()
    : m_savedRoot(GetEnv("SENDORA_SYSTEM_ROOT")),
      m_savedConfigHome(GetEnv("XDG_CONFIG_HOME")),
      m_savedSpooler(GetEnv("SENDORA_SPOOLER")),
      m_savedHome(GetEnv("HOME")) {
    std::string pattern = (TempFolder() / "sendora-root-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        return;
    }
    m_base = buffer.data();
    m_root = m_base / "root";
    m_configHome = m_base / "config";
    std::error_code ec;
    std::filesystem::create_directories(m_root / "drivers" / "3", ec);
    if (!ec) std::filesystem::create_directories(m_root / "common", ec);
    if (ec) ADD_FAILURE() << "cannot make the system root in " << m_base << ": " << ec.message();
    ::setenv("SENDORA_SYSTEM_ROOT", m_root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_configHome.c_str(), 1);
    // The described spooler, whether or not a test writes spooler.json: a test never reaches
    // the machine's own CUPS server. CUPS tests choose CUPS (and their private server) anew.
    ::setenv("SENDORA_SPOOLER", "described", 1);
    // A user's CUPS options (~/.cups/lpoptions) land in the test's folder too.
    ::setenv("HOME", (m_base / "home").c_str(), 1);
    platform::RereadConfigurationForTesting();
}

TempSystemRoot::~TempSystemRoot() {
    RestoreEnv("SENDORA_SYSTEM_ROOT", m_savedRoot);
    RestoreEnv("XDG_CONFIG_HOME", m_savedConfigHome);
    RestoreEnv("SENDORA_SPOOLER", m_savedSpooler);
    RestoreEnv("HOME", m_savedHome);
    platform::RereadConfigurationForTesting();
    if (m_base.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_base, ec);  // never follows symbolic links
}

void TempSystemRoot::WriteSpooler(std::string_view json) const {
    WriteFile("spooler.json", json);
}

void TempSystemRoot::WriteMachineHive(std::string_view text) const {
    WriteFile("registry/machine.reg", text);
}

void TempSystemRoot::WriteMachine64Hive(std::string_view text) const {
    WriteFile("registry/machine64.reg", text);
}

void TempSystemRoot::WriteUserHive(std::string_view text) const {
    WriteFile(m_configHome / "lumetta-sendora" / "user.reg", text);
}

void TempSystemRoot::WriteFile(const std::filesystem::path& path, std::string_view content) const {
    std::filesystem::path full = path.is_absolute() ? path : m_root / path;
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write that fails late still shows in `out` for the check
    // below.
    out.close();
    if (ec || !out) ADD_FAILURE() << "cannot write " << full;
}

std::string TempSystemRoot::ReadFile(const std::filesystem::path& path) const {
    std::filesystem::path full = path.is_absolute() ? path : m_root / path;
    std::ifstream in(full, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HiveText(std::string_view body) {
    return std::string(platform::kRegistryFileHeader) + "\n" + std::string(body);
}

}  // namespace testsupport
