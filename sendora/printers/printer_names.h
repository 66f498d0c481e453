// The names the printer code recognises: the excluded queue-name prefixes, the special-tape
// suffix, the built-in company name and the application's registry key.
#pragma once

#include <string>
#include <string_view>

namespace sendora {

// The maker's company name, as the drivers' installation writes it under HKLM\SOFTWARE.
inline constexpr std::string_view kBuiltInCompanyName = "Velmora Industries, Ltd.";

// Names hold at most 259 bytes, as the fixed name fields they stand for (260 with the NUL).
inline constexpr std::size_t kMaxNameLength = 259;

// True when the name begins with one of the prefixes of other makers' queues (EPS, Mic,
// Can, DEC, "HP ", IBM, NEC; case-sensitive). Such queues are never looked at.
bool HasExcludedPrefix(std::string_view name);

// The text appended to a queue name for the special-tape entry of a printer: "(" + string
// 10000 + ")" when the string table has that entry, else "(Special Tape)".
std::string SpecialTapeSuffix();

// The application's registry key, which start-up sets from string 10029. Until it is set,
// the built-in company name. Thread-safe.
std::string ApplicationRegistryKey();
void SetApplicationRegistryKey(std::string_view key);

}  // namespace sendora
