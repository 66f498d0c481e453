#include "navrelio/port_resolver.h"

#include "platform/spooler.h"

namespace navrelio {

std::optional<std::string> LookUpQueuePort(std::string_view printerName) {
    return platform::QueuePortName(printerName);
}

}  // namespace navrelio
