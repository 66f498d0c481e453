#include "sendora/app/leftover_temp_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <vector>

#include "sendora/package/temp_folder.h"

namespace sendora {
namespace {

std::size_t CountDigits(const std::string& text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    return end - from;
}

}  // namespace

bool IsTempFolderName(const std::string& name) {
    if (!name.starts_with("VPK")) {
        return false;
    }
    const std::size_t days = CountDigits(name, 3);
    const std::size_t dot = 3 + days;
    if (days == 0 || dot >= name.size() || name[dot] != '.') {
        return false;
    }
    // "%f" gives six decimals; the random number follows at once.
    const std::size_t rest = CountDigits(name, dot + 1);
    return rest >= 7 && dot + 1 + rest == name.size();
}

int RemoveLeftoverTempFolders(const std::string& tempBase) {
    const platform::UniqueFd base(
        ::open(tempBase.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base.Valid()) {
        return 0;
    }
    std::vector<std::string> names;
    {
        const int listingFd = ::dup(base.Get());
        if (listingFd < 0) return 0;
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listingFd), ::closedir);
        if (!listing) {
            ::close(listingFd);
            return 0;
        }
        while (const dirent* entry = ::readdir(listing.get())) {
            if (IsTempFolderName(entry->d_name)) names.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(base.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;  // a link, a file, or another user's folder: not ours to remove
        }
        if (RemoveTempFolder(tempBase + "/" + name)) ++removed;
    }
    return removed;
}

namespace {

// The lock file, when it is this user's own regular file.
platform::UniqueFd OpenTempFoldersLock(const std::string& lockFolder) {
    const std::string path = lockFolder + "/temp-folders.lock";
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return {};
    }
    return fd;
}

}  // namespace

platform::UniqueFd ShareTempFoldersLock(const std::string& lockFolder) {
    platform::UniqueFd fd = OpenTempFoldersLock(lockFolder);
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_SH) != 0) return {};
    return fd;
}

platform::UniqueFd HoldTempFoldersLock(const std::string& lockFolder, const std::string& tempBase) {
    platform::UniqueFd fd = OpenTempFoldersLock(lockFolder);
    if (!fd.Valid()) return {};
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
        RemoveLeftoverTempFolders(tempBase);
    }
    // Shared from here on (converting an exclusive lock, or joining the other runs).
    if (::flock(fd.Get(), LOCK_SH) != 0) {
        return {};
    }
    return fd;
}

}  // namespace sendora
