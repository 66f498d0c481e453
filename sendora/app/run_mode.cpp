/*
 * Finds the packages beside the executable and turns their number, together with the command line,
 * into a run mode. Looking at the disk and deciding are separate: ChooseRunMode works on plain
 * values, so the caller counts first and passes the result in.
 */
#include "sendora/app/run_mode.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/ascii.h"
#include "sendora/common/path_functions.h"

namespace sendora {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFolder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder and is left out of the count.
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    return false;  // a dangling link is listed as a file, as the classic finder would
}

}  // namespace

int CountPackagesInFolder(const std::string& folder, std::string& lastPath) {
    if (folder.empty()) {
        return 0;
    }
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return 0;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    int count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !MatchesWildcard(name, "*.vpk")) {
            continue;
        }
        std::string full = prefix + std::string(name);
        if (IsFolder(full)) {
            continue;
        }
        ++count;
        // Each match overwrites the one before, so the path identifies the package without doubt
        // only when the count is 1.
        lastPath = std::move(full);
    }
    return count;
}

int CountPackagesBesideProgram(std::string& lastPath) {
    const PathResult folder = GetProgramPath(std::string_view());
    if (!folder.ok()) {
        return 0;
    }
    return CountPackagesInFolder(folder.path, lastPath);
}

bool IsUnattendedRun(const CCmdLineInfo& cmdInfo) {
    return platform::EqualsIgnoreAsciiCase(cmdInfo.m_strOption, "/trn") &&
           !cmdInfo.m_strFileName.empty();
}

RunMode ChooseRunMode(int packageCount, bool unattended) {
    // Tested first, so the package count has no say in an unattended run. Otherwise 1 gives the
    // simple dialog, and 0 or 2 the main one.
    if (unattended) {
        return RunMode::Unattended;
    }
    return packageCount == 1 ? RunMode::SimpleDialog : RunMode::MainDialog;
}

}  // namespace sendora
