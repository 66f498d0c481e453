#include "navrelio/port_resolver.h"

#include "navrelio/last_error.h"
#include "platform/spooler.h"

namespace navrelio {

std::optional<std::string> LookUpQueuePort(std::string_view printerName) {
    auto port = platform::QueuePortName(printerName);
    if (!port) {
        NoteLastError("no queue \"" + std::string(printerName) + "\" in the spooler",
                      CauseKind::NoQueue);
    }
    return port;
}

}  // namespace navrelio
