// Fills the "%s" places of a string-table text. The arguments are never read as a format, so
// a name holding a percent sign is shown as it is; they are names from outside (files, queues,
// registry values), so their control characters are shown escaped (EscapeOutsideText).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sendora {

// Each "%s" takes the next argument (empty text when none are left); "%%" gives "%"; any
// other '%' is copied unchanged.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

// The same for arguments the program composed itself from names already escaped (a list of
// lines): they are put in as they are.
std::string FormatComposedText(std::string_view format,
                               std::initializer_list<std::string_view> args);

// A model id or product id as "0x" and at least four upper-case hex digits ("0x1234").
std::string Hex4(std::uint32_t value);

}  // namespace sendora
