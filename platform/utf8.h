// Checking text read from files that must be UTF-8 (hives, the INI file).
#pragma once

#include <string_view>

namespace platform {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace platform
