/*
 * Matches queue names against fixed prefixes and supplies the special-tape suffix and the registry
 * key. The key is the one piece of changing state here, kept behind a mutex.
 */
#include "sendora/printers/printer_names.h"

#include <array>
#include <mutex>

#include "sendora/resources/string_table.h"

namespace sendora {
namespace {

// Stored as the driver installations know them; only the first three characters count.
constexpr std::array<std::string_view, 7> kExcludedNames = {"EPS",  "Mic",       "Can", "DECP",
                                                            "IBML", "HP Sports", "NECS"};
constexpr std::size_t kPrefixLength = 3;

std::mutex g_keyMutex;
std::string g_applicationKey(kBuiltInCompanyName);

}  // namespace

bool HasExcludedPrefix(std::string_view name) {
    for (const std::string_view stored : kExcludedNames) {
        // Cutting the stored name makes "HP Sports" count as "HP ", so "HP Laser" is excluded and
        // "HPLaser" is not; a name under three characters never matches.
        if (name.starts_with(stored.substr(0, kPrefixLength))) {
            return true;
        }
    }
    return false;
}

std::string SpecialTapeSuffix() {
    const std::string text = LoadString(ids::kSpecialTapeSuffix);
    return text.empty() ? std::string("(Special Tape)") : "(" + text + ")";
}

std::string ApplicationRegistryKey() {
    std::lock_guard lock(g_keyMutex);
    // The caller gets a copy made under the lock, so a later set cannot change it.
    return g_applicationKey;
}

void SetApplicationRegistryKey(std::string_view key) {
    std::lock_guard lock(g_keyMutex);
    g_applicationKey = key;
}

}  // namespace sendora
