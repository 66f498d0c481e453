#include "sendora/system/time_zone.h"

#include <cstdlib>

namespace sendora {

void PinLocalTimeZone() {
    // The same zone an unset TZ means; conversions give the same local times.
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace sendora
