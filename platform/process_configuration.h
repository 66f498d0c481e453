// What the environment configures for the whole process: the system root, the spooler back
// end and the debug trace. The variables are read once, at the first question, and every
// part of the platform layer asks here instead of reading the environment at each call; a
// process holds one copy of this layer, so the program, Tessaly and Navrelio see the same.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct ProcessConfiguration {
    // $SENDORA_SYSTEM_ROOT when set and not empty.
    std::optional<std::string> systemRoot;
    // $SENDORA_SPOOLER as given; empty when unset.
    std::string spooler;
    // SENDORA_DEBUG set to a value other than "" or "0".
    bool debug = false;
};

// The process's configuration, read from the environment at the first call. Thread-safe;
// the reference stays valid for the life of the process.
const ProcessConfiguration& Configuration();

// Tests only: reads the environment again, for a test that has just changed one of the
// variables. Calls running at the same time see the old or the new configuration whole.
void RereadConfigurationForTesting();

}  // namespace platform
