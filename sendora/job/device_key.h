// Which queues name one device: two queues on one printer must never be served at once (a
// raw port takes one connection at a time, and a printer takes one file at a time).
#pragma once

#include <string>
#include <string_view>

namespace sendora {

// The device a queue's port names: "tcp HOST PORT" for socket:// (host without case or
// brackets, port 9100 when none is given), "node PATH" for a device node however it is
// written (usblp:PATH, file://PATH), else the port name itself. Empty for an empty port.
std::string DeviceKey(std::string_view port);

}  // namespace sendora
