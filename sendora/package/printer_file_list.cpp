#include <dirent.h>

#include <algorithm>
#include <memory>

#include "sendora/common/path_functions.h"
#include "sendora/package/package_unzipper.h"

namespace sendora {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace

std::vector<std::string> ListPrinterFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) {
        return names;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && MatchesWildcard(name, "*.VX3")) {
            names.emplace_back(name);
        }
    }
    // Directory order on Linux is an accident of the file system, and the order decides the
    // send order. Names compared in upper case give every run the same order, the one the
    // packages' home file system (NTFS) lists them in.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string upperA = UpperAscii(a);
        const std::string upperB = UpperAscii(b);
        return upperA != upperB ? upperA < upperB : a < b;
    });

    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) {
        paths.push_back(prefix + name);
    }
    return paths;
}

}  // namespace sendora
