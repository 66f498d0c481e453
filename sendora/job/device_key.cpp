#include "sendora/job/device_key.h"

#include <charconv>

#include "platform/ascii.h"

namespace sendora {

namespace {

using platform::StartsWithIgnoreAsciiCase;
using platform::ToLowerAscii;

// "HOST[:PORT]" or "[V6][:PORT]" up to the path or query.
std::string TcpKey(std::string_view authority) {
    authority = authority.substr(0, authority.find_first_of("/?"));
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close != std::string_view::npos) {
            host = authority.substr(1, close - 1);
            const std::string_view rest = authority.substr(close + 1);
            if (!rest.empty() && rest.front() == ':') port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    unsigned number = 9100;
    if (!port.empty()) {
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // A port that is no number names no device we can tell apart: keep its text.
        if (error != std::errc() || end != port.data() + port.size()) {
            return "tcp " + ToLowerAscii(host) + " " + std::string(port);
        }
    }
    return "tcp " + ToLowerAscii(host) + " " + std::to_string(number);
}

}  // namespace

std::string DeviceKey(std::string_view port) {
    if (port.empty()) return {};
    if (StartsWithIgnoreAsciiCase(port, "socket://")) return TcpKey(port.substr(9));
    if (StartsWithIgnoreAsciiCase(port, "usblp:")) return "node " + std::string(port.substr(6));
    if (StartsWithIgnoreAsciiCase(port, "file://")) return "node " + std::string(port.substr(7));
    return std::string(port);
}

}  // namespace sendora
