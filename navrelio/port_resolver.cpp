#include "navrelio/port_resolver.h"

#if NAVRELIO_HAVE_PLATFORM
#include "platform/spooler.h"
#endif

namespace navrelio {

std::optional<std::string> LookUpQueuePort(std::string_view printerName) {
#if NAVRELIO_HAVE_PLATFORM
    return platform::QueuePortName(printerName);
#else
    // Built without the platform layer: no queue can be found, so every open fails cleanly.
    (void)printerName;
    return std::nullopt;
#endif
}

}  // namespace navrelio
