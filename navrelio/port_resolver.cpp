#include "navrelio/port_resolver.h"

namespace navrelio {

// Filled in once the platform's spooler is available.
std::optional<std::string> LookUpQueuePort(std::string_view /*printerName*/) {
    return std::nullopt;
}

}  // namespace navrelio
