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
    // are the C1 controls; outside its strings there is only ASCII. Text between them is
    // copied whole: a report runs to hundreds of kilobytes with few of them, or none.
    std::string out;
    out.reserve(printed.size());
    std::size_t from = 0;
    for (std::size_t at = 0; at < printed.size(); ++at) {
        const auto c = static_cast<unsigned char>(printed[at]);
        if (c != 0x7F && c != 0xC2) continue;
        const auto next =
            at + 1 < printed.size() ? static_cast<unsigned char>(printed[at + 1]) : 0u;
        if (c == 0x7F) {
            out.append(printed, from, at - from);
            out += "\\u007f";
            from = at + 1;
        } else if (next >= 0x80 && next <= 0x9F) {
            out.append(printed, from, at - from);
            AppendEscape(out, "\\u%04x", next);
            from = at + 2;
            ++at;
        }
    }
    out.append(printed, from);
    return out;
}

}  // namespace platform
