// Temporary folders that runs killed outright (SIGKILL, power loss) left behind.
//
// Every run holds a shared lock on "<lock folder>/temp-folders.lock" while it lives. At start,
// under the instance lock, a run that gets that lock exclusively knows that no other run of
// this user is alive (also none of a copy under another name, which has an instance lock of
// its own), so every "VPK..." folder of this user in the temporary folder is a leftover: it
// removes them, then keeps its lock shared for its own life.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace sendora {

// True for the names the package code gives its temporary folders: "VPK", the date's digits,
// '.', six digits, then the random number's digits ("VPK46000.75000041").
bool IsTempFolderName(const std::string& name);

// Removes this user's leftover folders under `tempBase` (folders only, never through a
// link); returns how many were removed.
int RemoveLeftoverTempFolders(const std::string& tempBase);

// The lock described above, taken in `lockFolder`; leftovers under `tempBase` are removed
// when no other run holds it. The returned descriptor keeps the shared lock; it is invalid
// when the lock file cannot be made (then nothing is removed).
platform::UniqueFd HoldTempFoldersLock(const std::string& lockFolder, const std::string& tempBase);

// The same lock, taken shared only: for a run that holds no instance lock (a plan), whose
// folder must not be taken for a leftover, and which removes nothing. Invalid when the lock
// file cannot be made.
platform::UniqueFd ShareTempFoldersLock(const std::string& lockFolder);

}  // namespace sendora
