// Checking text read from files that must be UTF-8 (hives, the INI file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence at `at` (1 to 4, its code point in `code`), or
// 0 when the bytes there are not one. `at` must lie inside `text`.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, std::uint32_t& code);

// At most `maxBytes` of `text`, cut at a UTF-8 character boundary.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace platform
