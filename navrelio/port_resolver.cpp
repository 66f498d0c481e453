#include "navrelio/port_resolver.h"

#include <utility>

#include "navrelio/last_error.h"
#include "platform/spooler.h"

namespace navrelio {

namespace {

struct ListedPort {
    std::string printerName;
    std::string portName;
};

// Per thread, as the last error is: it is meant for the open the same thread makes next.
thread_local std::optional<ListedPort> t_listed;

}  // namespace

void ListQueuePort(std::string_view printerName, std::string_view portName) {
    t_listed.reset();
    if (!portName.empty()) t_listed = ListedPort{std::string(printerName), std::string(portName)};
}

std::optional<std::string> TakeListedPort(std::string_view printerName) {
    std::optional<ListedPort> listed = std::exchange(t_listed, std::nullopt);
    if (!listed || listed->printerName != printerName) return std::nullopt;
    return std::move(listed->portName);
}

std::optional<std::string> LookUpQueuePort(std::string_view printerName) {
    auto port = platform::QueuePortName(printerName);
    if (!port) {
        NoteLastError("no queue \"" + std::string(printerName) + "\" in the spooler",
                      CauseKind::NoQueue);
    }
    return port;
}

}  // namespace navrelio
