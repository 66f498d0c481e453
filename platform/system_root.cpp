#include "platform/system_root.h"

#include "platform/library.h"
#include "platform/process_configuration.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::filesystem::path HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    // A service environment may have no HOME; the password database still knows it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

// Where code lives: the system root when one is set, else the installed private library
// folder found from the program's own folder, so an unpacked or moved tree finds its own.
std::filesystem::path CodeRoot() {
    if (Configuration().systemRoot) return SystemRoot();
    const std::filesystem::path program = ProgramFolder();
    if (program.empty()) return SystemRoot();
    return (program / SENDORA_PKGLIBDIR_FROM_BINDIR).lexically_normal();
}

}  // namespace

std::filesystem::path UserHomeFolder() {
    return HomeFolder();
}

std::filesystem::path SystemRoot() {
    const std::optional<std::string>& root = Configuration().systemRoot;
    return root ? std::filesystem::path(*root) : std::filesystem::path(kDefaultSystemRoot);
}

std::filesystem::path SpoolerFilePath() {
    return SystemRoot() / "spooler.json";
}
std::filesystem::path MachineHivePath() {
    return SystemRoot() / "registry" / "machine.reg";
}
std::filesystem::path MachineFragmentFolder() {
    return SystemRoot() / "registry" / "machine.d";
}
std::filesystem::path Machine64HivePath() {
    return SystemRoot() / "registry" / "machine64.reg";
}
std::filesystem::path DriverDirectory() {
    return CodeRoot() / "drivers";
}
std::filesystem::path DriverDirectory3() {
    return DriverDirectory() / "3";
}
std::filesystem::path CommonFilesFolder() {
    return CodeRoot() / "common";
}

std::filesystem::path UserHivePath() {
    std::filesystem::path config(Env("XDG_CONFIG_HOME"));
    if (config.empty() || !config.is_absolute()) config = HomeFolder() / ".config";
    return config / "lumetta-sendora" / "user.reg";
}

}  // namespace platform
