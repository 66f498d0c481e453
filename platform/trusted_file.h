// The trust check for files an administrator drops into the system root (registry
// fragments, trusted public keys): as for sudoers.d, a file counts only when nobody but the
// administrator could have written it or swapped it. That is:
//
//   - the file is a regular file, not a symbolic link (and not a FIFO, device or folder);
//   - it is owned by root or by the owner of the system root folder (a test or demo root
//     made by a normal user);
//   - neither its group nor others may write it (an access list granting anyone else write
//     shows as the group's write bit, so it is refused too);
//   - the folder holding it follows the same three rules (a folder, not a link).
//
// The file is opened once and every rule is checked on the opened descriptor, so what the
// caller reads is exactly what passed; a name swapped between the check and the read cannot
// slip through. When a file does not count, `cause` receives a short text saying why (for the
// debug trace and the plan), naming the file or folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// The owner of the system root folder (followed when the variable names a link), or 0 when it
// cannot be looked at, so that then only root's files count.
uid_t SystemRootOwner();

// Opens `folder` (not followed when it is a link) when it counts; an invalid descriptor and
// `cause` otherwise. The descriptor is a real directory descriptor, usable for openat and
// for listing.
UniqueFd OpenTrustedFolder(const std::filesystem::path& folder, uid_t rootOwner,
                           std::string& cause);

// Opens `name` (one path component) inside a folder opened by OpenTrustedFolder, for reading,
// when it counts. `folder` only names the folder in `cause`.
UniqueFd OpenTrustedFileAt(int folderFd, const std::filesystem::path& folder,
                           const std::string& name, uid_t rootOwner, std::string& cause);

// Both steps for one file, trusting root and SystemRootOwner().
UniqueFd OpenTrustedFile(const std::filesystem::path& file, std::string& cause);

}  // namespace platform
