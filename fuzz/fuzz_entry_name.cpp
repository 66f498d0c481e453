// The entry-name sanitiser: whatever the archive calls an entry, the safe name stays below
// the destination.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sendora/package/safe_entry_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string safe = sendora::MakeSafeEntryName(name);
    if (safe.empty()) return 0;
    if (safe.front() == '/' || safe.find('\\') != std::string::npos) std::abort();
    // No part may climb out or be empty (a trailing '/' marks a folder).
    std::string_view rest = safe;
    if (rest.back() == '/') rest.remove_suffix(1);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") std::abort();
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return 0;
}
