// A CUPS queue's media as the spooler shows them: the input's lines are the media-supported
// list, the first one also the default media. Every paper has its own number, a number finds
// its media again, and numbering does not depend on the order of the list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/cups_media.h"
#include "platform/devmode.h"
#include "platform/spooler.h"

namespace {

using platform::detail::CupsPaper;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> media;
    for (const std::string_view line :
         fuzz::Split(std::string_view(reinterpret_cast<const char*>(data), size), "\n")) {
        media.emplace_back(line);
    }
    const std::vector<CupsPaper> papers = platform::detail::PapersOfMedia(media);
    std::set<std::uint16_t> numbers;
    std::set<std::string> names;
    for (const CupsPaper& paper : papers) {
        if (!numbers.insert(paper.number).second || !names.insert(paper.media).second ||
            paper.name.size() >= platform::kPaperNameBytes ||
            std::find(media.begin(), media.end(), paper.media) == media.end()) {
            std::abort();
        }
        // The number a DEVMODE carries brings back the paper's media.
        platform::DevMode devMode = platform::EmptyDevMode();
        devMode.dmFields = platform::DM_PAPERSIZE;
        devMode.dmPaperSize = static_cast<std::int16_t>(paper.number);
        if (platform::detail::CupsChoiceOf(devMode, papers).media != paper.media) std::abort();
    }
    std::reverse(media.begin(), media.end());
    std::map<std::string, std::uint16_t> reversed;
    for (const CupsPaper& paper : platform::detail::PapersOfMedia(media)) {
        reversed[paper.media] = paper.number;
    }
    for (const CupsPaper& paper : papers) {
        if (reversed[paper.media] != paper.number) std::abort();
    }
    // The default DEVMODE of the first line as the default media, any orientation.
    const std::string& chosen = media.back();
    const int orientation = static_cast<int>(size % 7);
    const std::vector<std::uint8_t> buffer = platform::detail::CupsDefaultDevMode(
        chosen, papers, chosen, orientation, std::vector<std::uint8_t>(size % 2 ? 16 : 3, 0x5A));
    platform::DevMode devMode;
    if (buffer.size() != platform::kDevModePublicSize + platform::detail::kCupsPrivateSize ||
        !platform::ReadDevMode(buffer, devMode) || devMode.dmSize != platform::kDevModePublicSize ||
        devMode.dmDeviceName[platform::kDeviceNameChars - 1] != '\0' ||
        devMode.dmFormName[platform::kFormNameChars - 1] != '\0') {
        std::abort();
    }
    const bool listed = std::any_of(papers.begin(), papers.end(),
                                    [&](const CupsPaper& p) { return p.media == chosen; });
    if (listed && platform::detail::CupsChoiceOf(devMode, papers).media != chosen) std::abort();
    return 0;
}
