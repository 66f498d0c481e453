// The CUPS back end is a module of its own (libsendora-cups.so, in the folder of the library
// that holds this layer), so only a process whose spooler is CUPS loads libcups and the
// libraries it needs; a run on the described spooler never maps them.
#pragma once

#include <memory>

#include "platform/spooler.h"

namespace platform {

inline constexpr char kCupsModuleFile[] = "libsendora-cups.so";
// The module's one entry: sets *spooler to a new CUPS spooler.
inline constexpr char kCupsModuleEntry[] = "SendoraCupsModuleOpenSpooler";
using CupsModuleEntry = void (*)(std::unique_ptr<Spooler>* spooler);

// A CUPS spooler from the module, which stays loaded for the rest of the process. When the
// module cannot be loaded, a spooler whose every call fails (IoError, -1) and whose
// LastErrorText says why.
std::unique_ptr<Spooler> LoadCupsSpooler();

}  // namespace platform
