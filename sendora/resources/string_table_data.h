// The compiled string tables, generated from strings/*.json. Private to sendora_strings.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sendora::detail {

struct StringEntry {
    unsigned id;
    std::string_view text;
};

struct DialogTextEntry {
    std::string_view key;
    std::string_view text;
};

struct LanguageTable {
    std::string_view code;  // "en", "ja"
    std::span<const StringEntry> strings;
    std::span<const DialogTextEntry> dialogs;
};

extern const LanguageTable kLanguageTables[];
extern const std::size_t kLanguageTableCount;

}  // namespace sendora::detail
