#include "sendora/app/leftover_temp_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <vector>

#include "platform/unique_fd.h"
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
    // "VPK46000.75000041" gives days 5, dot 8 and rest 8, and 8 + 1 + 8 equals its 17 characters.
    // Seven is six decimals plus at least one random digit; the length test rejects a name with
    // anything after them.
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
        const std::string path = tempBase + "/" + name;
        // Held while it is removed, so a run cannot take it up half removed.
        platform::UniqueFd held;
        if (LockTempFolder(path, &held) != FolderLock::Taken) {
            continue;  // in use, not ours (a link, a file, another user's), or not lockable
        }
        if (RemoveTempFolder(path)) ++removed;
    }
    return removed;
}

}  // namespace sendora
