// The port names Navrelio understands, taken apart.
#ifndef NAVRELIO_PORT_ADDRESS_H
#define NAVRELIO_PORT_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "navrelio/usb_device_id.h"

namespace navrelio {

enum class PortKind { Tcp, UsbPrinter, UnixSocket };

struct PortAddress {
    PortKind kind = PortKind::Tcp;
    std::string host;      // Tcp: name or address, without IPv6 brackets
    uint16_t port = 9100;  // Tcp
    std::string path;      // UsbPrinter and UnixSocket: an absolute path
    // UsbPrinter named by a CUPS usb:// URI: the printer to look for (path is then empty).
    std::optional<UsbMatch> usb;
};

inline constexpr uint16_t kDefaultTcpPort = 9100;

// socket://HOST[:PORT][/][?OPTIONS] (IPv6 as [ADDR][:PORT]; CUPS's options are ignored),
// usblp:/ABSOLUTE/PATH, unix:/ABSOLUTE/PATH, and the device URIs CUPS gives USB printers:
// usb://MAKER/MODEL[?serial=S][&interface=N] (percent-encoded) and file:///ABSOLUTE/PATH.
// Anything else, including an empty host, a port outside 1..65535, a relative path or a NUL
// byte, gives nothing, and the thread's last error (last_error.h) says why; IPP, LPD and
// DNS-SD URIs are named as such, since the printer's own protocol needs a raw port.
std::optional<PortAddress> ParsePortAddress(std::string_view name);

}  // namespace navrelio

#endif
