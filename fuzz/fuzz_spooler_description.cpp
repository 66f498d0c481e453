// The spooler description: any text as spooler.json.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/spooler_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::detail::SpoolerDescription description;
    std::string error;
    if (platform::detail::ParseSpoolerDescription(text, "spooler.json", description, error) !=
        platform::SpoolerResult::Ok) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    for (const auto& queue : description.queues) {
        const auto devMode = description.DefaultDevMode(queue);
        if (devMode.size() != platform::kDevModePublicSize + description.PrivateSize(queue)) {
            std::abort();
        }
        (void)description.FindQueue(queue.name);
    }
    return 0;
}
