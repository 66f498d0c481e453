#include "platform/outside_text.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace platform {
namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string EscapeOutsideText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8SequenceAt(text, i, code);
        if (length == 0 || code < 0x20 || code == 0x7F) {
            AppendEscape(out, "\\x%02X", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (code >= 0x80 && code <= 0x9F) {
            AppendEscape(out, "\\u%04X", code);
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string JsonQuoted(std::string_view text) {
    return EscapeJsonControls(
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string EscapeJsonControls(std::string_view printed) {
    // The library's output is well-formed UTF-8, so a 0x7F byte is DEL itself and C2 80..C2 9F
    // are the C1 controls; outside its strings there is only ASCII.
    std::string out;
    out.reserve(printed.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const auto c = static_cast<unsigned char>(printed[i]);
        const auto next = i + 1 < printed.size() ? static_cast<unsigned char>(printed[i + 1]) : 0u;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            AppendEscape(out, "\\u%04x", next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace platform
