// Seams for the unit tests: a scripted port, a fake tick counter and a fresh state. Not
// exported from libtessaly.so; only code linked against tessaly_core can reach them.
#ifndef TESSALY_TESTING_HOOKS_H
#define TESSALY_TESTING_HOOKS_H

#include <cstdint>
#include <functional>

#include "navrelio/navrelio.h"

namespace tessaly {

// Puts ops in place of the port (nullptr: a port that fails every operation).
void SetPortOpsForTesting(const NavrelioPortOps* ops);
// Puts ticks in place of the tick counter (empty: the system tick counter again).
void SetTickSourceForTesting(std::function<std::uint32_t()> ticks);
// Returns the library to its state right after loading: not initialised, no printer name.
void ResetStateForTesting();

}  // namespace tessaly

#endif
