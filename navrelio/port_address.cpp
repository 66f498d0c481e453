/*
 * Turns a port name into a PortAddress, or into nothing plus a noted cause. ParsePortAddress first
 * turns away names with a NUL and the schemes known not to be raw ports, then Parse picks a parser
 * by prefix for TCP, path or USB names. Those parsers only return nothing when the text is
 * malformed; the cause is written in one place, Refused, which goes through the thread's last
 * error.
 */
#include "navrelio/port_address.h"

#include <charconv>

#include "navrelio/last_error.h"

namespace navrelio {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The whole text must be digits: from_chars stops at the first other character, so "9100x" fails
// on the end check, and a sign is not accepted. Leading zeros pass within the five characters, so
// "00080" gives 80, while 0 and 65536 are refused.
std::optional<uint16_t> ParsePortNumber(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<PortAddress> ParseTcp(std::string_view rest) {
    // CUPS may add options (?waiteof=false, ?contimeout=30): they steer its own back end.
    rest = rest.substr(0, rest.find('?'));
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
        // For "[::1]:9101" the closing bracket is at 4, so the host is the 3 characters "::1" and
        // ":9101" is left for the port.
        host = rest.substr(1, close - 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon and then refused: "fe80::1"
        // leaves ":1" as its port text, and "::1" leaves an empty host.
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
    // A colon can only come from the bracketed form, since the other branch cuts the host at the
    // first one. The percent sign lets a zone through, as in fe80::1%eth0.
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
                             c == ':' || c == '%';
        if (!allowed) return std::nullopt;
    }
    // Tells "host:" from "host": the first has an empty port and is refused, the second keeps the
    // default 9100.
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; nothing for a broken escape or a decoded NUL.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the percent sign, so "%4" at the end is refused before
        // anything past the text is read.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        // ParsePortAddress looks for a NUL only in the undecoded name, so %00 has to be caught
        // here.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// usb://MAKER/MODEL?serial=S&interface=N, as CUPS's USB back end names a printer.
std::optional<PortAddress> ParseUsb(std::string_view rest) {
    // Taken before the next statement cuts it off. The test for npos matters: npos + 1 wraps to 0,
    // and a name without options would become its own query.
    const std::string_view query = rest.find('?') == std::string_view::npos
                                       ? std::string_view()
                                       : rest.substr(rest.find('?') + 1);
    rest = rest.substr(0, rest.find('?'));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // Split first and decoded afterwards, so an encoded %2F in the maker does not count as the
    // separator.
    const auto maker = PercentDecoded(rest.substr(0, slash));
    const auto model = PercentDecoded(rest.substr(slash + 1));
    if (!maker || !model || maker->empty() || model->empty()) return std::nullopt;
    UsbMatch match;
    match.maker = *maker;
    match.model = *model;
    // Unknown options are skipped, and when one is repeated the last value wins.
    for (std::string_view options = query; !options.empty();) {
        const auto end = options.find('&');
        const std::string_view option = options.substr(0, end);
        if (StartsWith(option, "serial=")) {
            const auto serial = PercentDecoded(option.substr(7));
            if (!serial) return std::nullopt;
            match.serial = *serial;
        } else if (StartsWith(option, "interface=")) {
            const std::string_view number = option.substr(10);
            int value = -1;
            const auto [at, error] =
                std::from_chars(number.data(), number.data() + number.size(), value);
            // Starting at -1 is not what rejects "interface=": from_chars reports an error for
            // empty text. Trailing characters and values outside 0 to 255 also refuse the whole
            // name.
            if (error != std::errc() || at != number.data() + number.size() || value < 0 ||
                value > 255) {
                return std::nullopt;
            }
            match.interface = value;
        }
        // The last option has no '&' after it; without this break, end + 1 would wrap to 0,
        // nothing would be removed and the loop would never finish.
        if (end == std::string_view::npos) break;
        options.remove_prefix(end + 1);
    }
    PortAddress address;
    address.kind = PortKind::UsbPrinter;
    address.usb = std::move(match);
    return address;
}

std::optional<PortAddress> Refused(std::string_view name, const std::string& why) {
    NoteLastError("port \"" + std::string(name) + "\": " + why, CauseKind::NotRawPort);
    return std::nullopt;
}

std::optional<PortAddress> Parse(std::string_view name) {
    if (StartsWith(name, "socket://")) return ParseTcp(name.substr(9));
    if (StartsWith(name, "usblp:")) return ParsePath(PortKind::UsbPrinter, name.substr(6));
    if (StartsWith(name, "unix:")) return ParsePath(PortKind::UnixSocket, name.substr(5));
    if (StartsWith(name, "usb://")) return ParseUsb(name.substr(6));
    if (StartsWith(name, "file://")) return ParsePath(PortKind::UsbPrinter, name.substr(7));
    return std::nullopt;
}

}  // namespace

std::optional<PortAddress> ParsePortAddress(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return Refused("(with a NUL)", "not a port name");
    // Checked ahead of Parse, which would also give nothing for these schemes but leave only the
    // general message.
    for (const char* scheme : {"ipp://", "ipps://", "http://", "https://", "dnssd://", "lpd://"}) {
        if (StartsWith(name, scheme)) {
            const std::string protocol(scheme, std::string_view(scheme).find(':'));
            return Refused(name,
                           "not a raw printer port: the printer's own protocol cannot travel "
                           "over " +
                               protocol +
                               "; give the queue a socket://, usb:// or file:// device URI");
        }
    }
    auto address = Parse(name);
    if (!address) return Refused(name, "not a port name Navrelio understands");
    return address;
}

}  // namespace navrelio
