// The package unpacker: any bytes as a package, unpacked into a fresh folder that is removed
// again. Nothing may land outside the folder and no input may crash or hang the unpacker.
// The members' classification, read from the same bytes, must agree with what was unpacked:
// a member it calls a printer file was unpacked at the top with the header it read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sendora/package/package_members.h"
#include "sendora/package/package_unzipper.h"
#include "sendora/printfile/vx3_file.h"

namespace {

std::filesystem::path Scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-package-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryFile package(data, size);
    if (!package.Valid()) return 0;
    const std::filesystem::path dest = Scratch() / "dest";
    std::filesystem::create_directory(dest);
    sendora::UnzipLimits limits;
    limits.maxTotalBytes = 1 << 20;  // keeps each run fast; the checks are the same
    limits.minFreeBytesAfter = 0;
    sendora::PackageUnzipper unzipper(limits);
    std::vector<std::string> files;
    const bool unpacked = unzipper.UnzipPackage(package.Path(), files, dest.string());
    for (const std::string& file : files) {
        if (file.rfind(dest.string() + "/", 0) != 0) std::abort();
    }
    const sendora::PackageListing listing = sendora::ListPackageMembers(package.Path(), true);
    if (unpacked) {
        std::map<std::string, int> names;
        for (const sendora::PackageMember& m : listing.members) ++names[m.unpackedAs];
        for (const sendora::PackageMember& m : listing.members) {
            // A later member of the same name overwrites an earlier one.
            if (m.use != sendora::MemberUse::PrinterFile || names[m.unpackedAs] != 1) continue;
            const std::string path = dest.string() + "/" + m.unpackedAs;
            if (std::find(files.begin(), files.end(), path) == files.end()) std::abort();
            const sendora::CVx3File file(path);
            if (!file.IsUsable() || file.Header().bytes != m.header.bytes) std::abort();
        }
    }
    // Only the destination may have been written.
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
        if (entry.path() != dest) std::abort();
    }
    std::filesystem::remove_all(dest);
    return 0;
}
