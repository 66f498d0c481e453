/*
 * Defines the one mutex the whole process shares; constinit makes a run-time initialiser a compile
 * error.
 */
#include "sendora/common/driver_lock.h"

namespace sendora {

constinit std::recursive_mutex g_driverLock;

}  // namespace sendora
