#include "sendora/signature/signature_policy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/debug_trace.h"
#include "platform/registry.h"
#include "platform/system_root.h"
#include "platform/trusted_file.h"
#include "sendora/printers/printer_names.h"

namespace sendora {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsKeyFileName(const std::string& name) {
    constexpr std::string_view kSuffix = ".pub";
    return name.size() > kSuffix.size() &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The names of the key files in the folder `fd` (borrowed), sorted so keys load in one order.
std::vector<std::string> KeyFileNames(int fd) {
    std::vector<std::string> names;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsKeyFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the machine registry asks for a signature; true when the hive cannot be read.
bool RegistryRequiresSignature() {
    std::string path = "SOFTWARE\\";
    path += kBuiltInCompanyName;
    path += "\\Lumetta Sendora";
    platform::RegKey key;
    const platform::RegResult opened = platform::RegKey::Open(platform::RegRoot::LocalMachine, path,
                                                              platform::RegView::Default, key);
    if (opened == platform::RegResult::NotFound) return false;
    if (opened != platform::RegResult::Ok) return true;
    platform::RegValue value;
    const platform::RegResult read = key.QueryValue("RequireSignature", value);
    if (read == platform::RegResult::NotFound) return false;
    if (read != platform::RegResult::Ok) return true;
    return std::any_of(value.data.begin(), value.data.end(), [](std::uint8_t b) { return b != 0; });
}

void Ignore(std::vector<std::string>* ignored, const std::string& line) {
    platform::DebugTrace("trusted key left out: %s", line.c_str());
    if (ignored != nullptr) ignored->push_back(line);
}

}  // namespace

std::filesystem::path TrustedKeysFolder() {
    return platform::SystemRoot() / "trusted-keys.d";
}

SignaturePolicy LoadSignaturePolicy(std::vector<std::string>* ignored) {
    SignaturePolicy policy;
    policy.required = RegistryRequiresSignature();

    const std::filesystem::path folder = TrustedKeysFolder();
    const uid_t owner = platform::SystemRootOwner();
    std::string cause;
    const platform::UniqueFd folderFd = platform::OpenTrustedFolder(folder, owner, cause);
    if (!folderFd.Valid()) {
        // A folder that does not count still says that keys were meant to be required.
        const platform::UniqueFd plain(
            ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (plain.Valid()) {
            for (const std::string& name : KeyFileNames(plain.Get())) {
                policy.required = true;
                Ignore(ignored, (folder / name).string() + ": " + cause);
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            policy.required = true;
            Ignore(ignored, folder.string() + ": " + cause);
        }
        return policy;
    }
    for (const std::string& name : KeyFileNames(folderFd.Get())) {
        policy.required = true;
        const std::string path = (folder / name).string();
        const platform::UniqueFd fd =
            platform::OpenTrustedFileAt(folderFd.Get(), folder, name, owner, cause);
        if (!fd.Valid()) {
            Ignore(ignored, path + ": " + cause);
            continue;
        }
        std::string text(kMinisignMaxFileBytes + 1, '\0');
        const ssize_t got = ::pread(fd.Get(), text.data(), text.size(), 0);
        if (got < 0 || static_cast<std::size_t>(got) > kMinisignMaxFileBytes) {
            Ignore(ignored, path + ": cannot be read, or too large for a key file");
            continue;
        }
        text.resize(static_cast<std::size_t>(got));
        std::string why;
        if (std::optional<MinisignPublicKey> key = ParseMinisignPublicKey(text, why)) {
            policy.keys.push_back(std::move(*key));
        } else {
            Ignore(ignored, path + ": " + why);
        }
    }
    return policy;
}

}  // namespace sendora
