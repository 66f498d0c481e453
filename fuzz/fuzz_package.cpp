// The package unpacker: any bytes as a package, unpacked into a fresh folder that is removed
// again. Nothing may land outside the folder and no input may crash or hang the unpacker.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sendora/package/package_unzipper.h"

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
    unzipper.UnzipPackage(package.Path(), files, dest.string());
    for (const std::string& file : files) {
        if (file.rfind(dest.string() + "/", 0) != 0) std::abort();
    }
    // Only the destination may have been written.
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
        if (entry.path() != dest) std::abort();
    }
    std::filesystem::remove_all(dest);
    return 0;
}
