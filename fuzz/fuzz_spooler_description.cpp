// The spooler description: any text as spooler.json.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/spooler_description.h"
#include "platform/spooler_description_plain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::detail::SpoolerDescription description;
    std::string error;
    const auto result =
        platform::detail::ParseSpoolerDescriptionFully(text, "spooler.json", description, error);
    // The quick reading of plain files must accept nothing the full reading refuses, and
    // must read what it accepts exactly as the full reading does.
    platform::detail::SpoolerDescription quick;
    if (platform::detail::ReadPlainSpoolerDescription(text, quick) &&
        (result != platform::SpoolerResult::Ok || quick.queues != description.queues ||
         quick.drivers != description.drivers)) {
        std::abort();
    }
    if (result != platform::SpoolerResult::Ok) {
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
