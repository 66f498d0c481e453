// Checking text read from files that must be UTF-8 (hives, the INI file), and cutting text to
// a byte limit without splitting a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence at `at` (1 to 4, its code point in `code`), or
// 0 when the bytes there are not one. `at` must lie inside `text`.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, std::uint32_t& code);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence: the cut steps back over continuation bytes. Malformed text is cut the same way.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

// The longest prefix of `text` holding at most `maxChars` characters, counted as the bytes that
// are no continuation bytes; never ends inside a sequence.
std::string_view Utf8PrefixOfChars(std::string_view text, std::size_t maxChars);

}  // namespace platform
