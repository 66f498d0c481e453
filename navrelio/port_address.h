// The port names Navrelio understands, taken apart.
#ifndef NAVRELIO_PORT_ADDRESS_H
#define NAVRELIO_PORT_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace navrelio {

enum class PortKind { Tcp, UsbPrinter, UnixSocket };

struct PortAddress {
    PortKind kind = PortKind::Tcp;
    std::string host;      // Tcp: name or address, without IPv6 brackets
    uint16_t port = 9100;  // Tcp
    std::string path;      // UsbPrinter and UnixSocket: an absolute path
};

inline constexpr uint16_t kDefaultTcpPort = 9100;

// socket://HOST[:PORT] (IPv6 as [ADDR][:PORT]), usblp:/ABSOLUTE/PATH, unix:/ABSOLUTE/PATH.
// Anything else, including an empty host, a port outside 1..65535, a relative path or a NUL
// byte, gives nothing.
std::optional<PortAddress> ParsePortAddress(std::string_view name);

}  // namespace navrelio

#endif
