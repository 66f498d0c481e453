/*
 * Looks up message and dialog texts in the compiled tables. A lookup without a language asks
 * CurrentLanguage first, then runs the same search as one given a language: find the table by its
 * code, then scan its entries in order. A forced language wins over the environment, which is
 * otherwise read afresh for each such lookup.
 */
#include "sendora/resources/string_table.h"

#include <atomic>
#include <cstdlib>

#include "sendora/resources/string_table_data.h"

namespace sendora {
namespace {

// -1: follow the locale; otherwise the forced Language.
std::atomic<int> g_forcedLanguage{-1};

// Null when no table carries the code; the lookups then give empty text and do not fall back to
// English.
const detail::LanguageTable* FindTable(Language language) {
    const std::string_view code = language == Language::Japanese ? "ja" : "en";
    for (std::size_t i = 0; i < detail::kLanguageTableCount; ++i) {
        if (detail::kLanguageTables[i].code == code) {
            return &detail::kLanguageTables[i];
        }
    }
    return nullptr;
}

}  // namespace

Language LanguageFromLocaleName(std::string_view localeName) {
    return localeName.starts_with("ja") ? Language::Japanese : Language::English;
}

Language CurrentLanguage() {
    // Relaxed order is enough, since the number stands alone and guards no other data.
    const int forced = g_forcedLanguage.load(std::memory_order_relaxed);
    if (forced >= 0) {
        return static_cast<Language>(forced);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty value counts as unset, but "C" decides: LC_ALL=C with LANG=ja_JP.UTF-8 gives
        // English.
        if (value != nullptr && *value != '\0') {
            return LanguageFromLocaleName(value);
        }
    }
    return Language::English;
}

void ForceLanguage(std::optional<Language> language) {
    g_forcedLanguage.store(language ? static_cast<int>(*language) : -1, std::memory_order_relaxed);
}

std::string LoadString(unsigned id, Language language) {
    if (const detail::LanguageTable* table = FindTable(language)) {
        for (const detail::StringEntry& entry : table->strings) {
            if (entry.id == id) {
                return std::string(entry.text);
            }
        }
    }
    return {};
}

std::string LoadString(unsigned id) {
    return LoadString(id, CurrentLanguage());
}

std::string LoadDialogText(std::string_view key, Language language) {
    if (const detail::LanguageTable* table = FindTable(language)) {
        for (const detail::DialogTextEntry& entry : table->dialogs) {
            if (entry.key == key) {
                return std::string(entry.text);
            }
        }
    }
    return {};
}

std::string LoadDialogText(std::string_view key) {
    return LoadDialogText(key, CurrentLanguage());
}

}  // namespace sendora
