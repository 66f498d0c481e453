/*
 * Substitutes arguments into text templates in one left-to-right pass, and formats ids as hex.
 * Both public fillers go through Fill and differ only in whether the arguments are escaped;
 * inserted text is not scanned again, so a "%s" inside an argument stays as it is.
 */
#include "sendora/common/format_text.h"

#include <cstdio>

#include "platform/outside_text.h"

namespace sendora {

namespace {

std::string Fill(std::string_view format, std::initializer_list<std::string_view> args,
                 bool escape) {
    std::string out;
    out.reserve(format.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' in last place has no conversion after it and falls through to be copied.
        if (c == '%' && i + 1 < format.size()) {
            const char conversion = format[i + 1];
            if (conversion == 's') {
                if (next != args.end()) {
                    out += escape ? platform::EscapeOutsideText(*next) : std::string(*next);
                    ++next;
                }
                ++i;
                continue;
            }
            if (conversion == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    return Fill(format, args, true);
}

std::string FormatComposedText(std::string_view format,
                               std::initializer_list<std::string_view> args) {
    return Fill(format, args, false);
}

// Four digits are a minimum: 0x12 gives "0x0012" and 0x12345 gives "0x12345". The longest result,
// ten characters, fits the buffer.
std::string Hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace sendora
