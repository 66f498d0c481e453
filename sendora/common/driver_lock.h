// The process-wide driver lock. It serialises everything that touches the printer list and the
// driver: the connection, the usable-printer check and the whole of a transfer run. The
// user-interface thread holds it and re-enters it, hence a recursive mutex.
#pragma once

#include <mutex>

namespace sendora {

// Constant-initialised, so it is usable from any static constructor of the program.
extern constinit std::recursive_mutex g_driverLock;

}  // namespace sendora
