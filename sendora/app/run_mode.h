// Choosing the run mode: the main dialog, the simple dialog for the one package beside the
// program, or the unattended transfer of "/trn PATH".
#pragma once

#include <string>

#include "sendora/app/cmd_line_info.h"

namespace sendora {

enum class RunMode {
    MainDialog,    // no package, or several, beside the program
    SimpleDialog,  // exactly one package beside the program
    Unattended,    // "/trn" with a path
};

// The number of package files (extension vpk, any case) in the program's folder. A folder named
// like a package is not counted. `lastPath` receives the full path of the last one found, in
// the file system's order, and is left as it was when none is found or the folder cannot be
// read.
int CountPackagesBesideProgram(std::string& lastPath);

// The same count for any folder (the program's folder in production; tests pass their own).
int CountPackagesInFolder(const std::string& folder, std::string& lastPath);

// "/trn" (any case) as the first argument and a non-empty package path.
bool IsUnattendedRun(const CCmdLineInfo& cmdInfo);

RunMode ChooseRunMode(int packageCount, bool unattended);

}  // namespace sendora
