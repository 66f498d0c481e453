// The answers both spooler back ends give alike: DocumentProperties over an input DEVMODE the
// caller made, and the paper capabilities into buffers of any size. The first bytes choose
// the sizes and the mode, the rest is the input DEVMODE. Nothing is read or written outside a
// buffer (the sanitizer watches), a refusal says why, and an answer has the queue's shape.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/devmode.h"
#include "platform/spooler.h"
#include "platform/spooler_answers.h"

namespace {

struct Paper {
    std::uint16_t number;
    std::string name;
    std::int32_t width;
    std::int32_t length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::size_t privateSize = data[0];
    const std::uint32_t mode = data[1] & (platform::DM_IN_BUFFER | platform::DM_OUT_BUFFER);
    const std::size_t outputSize = data[2] * 2u;
    std::uint32_t supported = 0;
    std::memcpy(&supported, data + 3, sizeof supported);
    const std::uint8_t paperCount = data[7] % 16;
    const std::span<const std::uint8_t> input(data + 8, size - 8);

    // The queue's default: a valid public part and a private part of its driver's size.
    std::vector<std::uint8_t> devMode(platform::kDevModePublicSize + privateSize, 0x11);
    platform::DevMode header = platform::EmptyDevMode();
    header.dmSize = platform::kDevModePublicSize;
    header.dmDriverExtra = static_cast<std::uint16_t>(privateSize);
    platform::WriteDevMode(devMode, header);

    std::vector<std::uint8_t> output(outputSize);
    std::string error;
    const int answer =
        platform::detail::AnswerDocumentProperties(devMode, supported, output, input, mode, error);
    if (answer != platform::IDOK) {
        if (answer != -1 || error.empty()) std::abort();
    } else if ((mode & platform::DM_OUT_BUFFER) != 0) {
        platform::DevMode out;
        if (!platform::ReadDevMode(output, out) || out.dmSize != platform::kDevModePublicSize ||
            out.dmDriverExtra != privateSize ||
            (out.dmFields & ~(header.dmFields | supported)) != 0) {
            std::abort();
        }
    }

    std::vector<Paper> papers;
    for (std::uint8_t i = 0; !input.empty() && i < paperCount; ++i) {
        const std::size_t at = (i * 7u) % input.size();
        papers.push_back({static_cast<std::uint16_t>(input[at] * 257u), std::string(i * 9u, 'n'),
                          input[at], -static_cast<std::int32_t>(i)});
    }
    for (const std::uint16_t capability : {platform::DC_PAPERS, platform::DC_PAPERSIZE,
                                           platform::DC_PAPERNAMES, platform::DC_FIELDS}) {
        error.clear();
        const int count = platform::detail::AnswerPaperCapability(papers, capability, {}, error);
        if (capability == platform::DC_FIELDS) {
            if (count != -1 || error.empty()) std::abort();
            continue;
        }
        if (count != static_cast<int>(papers.size())) std::abort();
        std::vector<std::uint8_t> filled(outputSize);
        const int written =
            platform::detail::AnswerPaperCapability(papers, capability, filled, error);
        if (written != count && (written != -1 || error.empty())) std::abort();
    }
    return 0;
}
