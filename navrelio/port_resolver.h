// Finds the port a printer queue prints to.
#ifndef NAVRELIO_PORT_RESOLVER_H
#define NAVRELIO_PORT_RESOLVER_H

#include <optional>
#include <string>
#include <string_view>

namespace navrelio {

// The port name of the queue called printerName in the system's spooler, or nothing when the
// spooler cannot be read or has no such queue.
std::optional<std::string> LookUpQueuePort(std::string_view printerName);

// The port the caller's own listing holds for the queue printerName, for the calling thread's
// next open: TakeListedPort of exactly that name takes it (once); of another name drops it. An
// empty portName drops what was given before.
void ListQueuePort(std::string_view printerName, std::string_view portName);
std::optional<std::string> TakeListedPort(std::string_view printerName);

}  // namespace navrelio

#endif
