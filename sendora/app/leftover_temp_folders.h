// Temporary folders that runs killed outright (SIGKILL, power loss) left behind.
//
// Every run holds a lock on each of its temporary folders for as long as it uses it
// (TempFolder), and the lock goes with the run, however it ends. So a folder of this user
// whose lock can be taken belongs to no live run, whatever that run's environment (another
// TMPDIR, no XDG_RUNTIME_DIR, a copy under another name): the sweep removes exactly those,
// and leaves a live run's folder alone.
#pragma once

#include <string>

namespace sendora {

// True for the names the package code gives its temporary folders: "VPK", the date's digits,
// '.', six digits, then the random number's digits ("VPK46000.75000041").
bool IsTempFolderName(const std::string& name);

// Removes this user's temporary folders under `tempBase` whose run is gone (folders only,
// never through a link; a folder whose lock is held, or cannot be taken at all, stays);
// returns how many were removed.
int RemoveLeftoverTempFolders(const std::string& tempBase);

}  // namespace sendora
