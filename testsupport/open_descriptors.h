// How many descriptors this process has open, for tests that must not leave one behind.
#pragma once

#include <dirent.h>

namespace testsupport {

// The entries of /proc/self/fd, "." and ".." and the listing's own descriptor included: only
// differences between two counts mean anything.
inline int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace testsupport
