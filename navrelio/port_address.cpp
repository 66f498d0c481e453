#include "navrelio/port_address.h"

#include <charconv>

namespace navrelio {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<uint16_t> ParsePortNumber(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<PortAddress> ParseTcp(std::string_view rest) {
    // A trailing slash is common in URIs written by hand; nothing else may follow.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    PortAddress address;
    address.kind = PortKind::Tcp;
    address.port = kDefaultTcpPort;
    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    if (StartsWith(rest, "[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            portText = rest.substr(colon + 1);
            hasPort = true;
        } else {
            host = rest;
        }
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
                             c == ':' || c == '%';
        if (!allowed) return std::nullopt;
    }
    if (hasPort) {
        const auto port = ParsePortNumber(portText);
        if (!port) return std::nullopt;
        address.port = *port;
    }
    address.host = std::string(host);
    return address;
}

std::optional<PortAddress> ParsePath(PortKind kind, std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    PortAddress address;
    address.kind = kind;
    address.path = std::string(path);
    return address;
}

}  // namespace

std::optional<PortAddress> ParsePortAddress(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (StartsWith(name, "socket://")) return ParseTcp(name.substr(9));
    if (StartsWith(name, "usblp:")) return ParsePath(PortKind::UsbPrinter, name.substr(6));
    if (StartsWith(name, "unix:")) return ParsePath(PortKind::UnixSocket, name.substr(5));
    return std::nullopt;
}

}  // namespace navrelio
