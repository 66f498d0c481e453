// The registry hive parser: any text as a hive. What parses must write out and read back to
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::detail::RegNode root;
    std::size_t line = 0;
    std::string what;
    if (!platform::detail::ParseHive(text, "HKEY_LOCAL_MACHINE", root, line, what)) return 0;
    const std::string written = platform::detail::SerializeHive(root, "HKEY_LOCAL_MACHINE");
    platform::detail::RegNode again;
    if (!platform::detail::ParseHive(written, "HKEY_LOCAL_MACHINE", again, line, what)) {
        std::abort();
    }
    if (platform::detail::SerializeHive(again, "HKEY_LOCAL_MACHINE") != written) std::abort();
    return 0;
}
