#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "sendora/package/temp_folder.h"

namespace sendora {
namespace {

// The names in the folder open as `folderFd`, read in one go so the listing's descriptor is
// closed again before we descend (one descriptor per level, not two).
bool ListNames(int folderFd, std::vector<std::string>& names) {
    const int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listingFd < 0) {
        return false;
    }
    DIR* listing = ::fdopendir(listingFd);
    if (listing == nullptr) {
        ::close(listingFd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    return complete;
}

// Empties the folder open as `folderFd`. Every step goes through the folder's descriptor and
// refuses to follow a link, so a link inside (or one swapped in meanwhile) is removed as a
// link and its target is never touched.
bool RemoveContents(int folderFd) {
    std::vector<std::string> names;
    bool ok = ListNames(folderFd, names);
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            const platform::UniqueFd child(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.Valid() || !RemoveContents(child.Get())) {
                ok = false;
                continue;
            }
            ok = ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(folderFd, name.c_str(), 0) == 0 && ok;
        }
    }
    return ok;
}

}  // namespace

bool RemoveTempFolder(const std::string& folder) {
    if (folder.empty()) {
        return true;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(folder.c_str()) == 0;
    }
    platform::UniqueFd folderFd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.Valid()) {
        return false;
    }
    const bool emptied = RemoveContents(folderFd.Get());
    folderFd.Reset();
    return ::rmdir(folder.c_str()) == 0 && emptied;
}

}  // namespace sendora
