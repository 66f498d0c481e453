// What both spooler back ends answer alike once they know a queue's default DEVMODE and its
// papers: DocumentProperties with an input or output buffer, and the paper capabilities of
// DeviceCapabilities. Internal to the back ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace platform::detail {

// DocumentProperties with DM_IN_BUFFER, DM_OUT_BUFFER or both over `devMode`, the queue's
// default: the input's fields among `supportedFields` replace the default's, and its private
// part replaces the default's when it has the same size (another size belongs to another
// driver version); the result goes to `output`. The caller has refused modes with other
// bits. IDOK, or -1 with `error` set for an input shorter than it says or an output buffer
// too small.
int AnswerDocumentProperties(std::vector<std::uint8_t> devMode, std::uint32_t supportedFields,
                             std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                             std::uint32_t mode, std::string& error);

// DC_PAPERS (16-bit numbers), DC_PAPERSIZE (pairs of 32-bit width and length, tenths of a
// millimetre) or DC_PAPERNAMES (64-byte fields, NUL-padded) over `papers`, any type with
// number, name, width and length: the count for an empty `output`, else the papers written.
// -1 with `error` set for another capability or an output buffer too small.
template <class Paper>
int AnswerPaperCapability(const std::vector<Paper>& papers, std::uint16_t capability,
                          std::span<std::uint8_t> output, std::string& error) {
    std::size_t entrySize = 0;
    switch (capability) {
        case DC_PAPERS:
            entrySize = sizeof(std::uint16_t);
            break;
        case DC_PAPERSIZE:
            entrySize = 2 * sizeof(std::int32_t);
            break;
        case DC_PAPERNAMES:
            entrySize = kPaperNameBytes;
            break;
        default:
            error = "unsupported capability " + std::to_string(capability);
            return -1;
    }
    if (output.empty()) return static_cast<int>(papers.size());
    if (output.size() / entrySize < papers.size()) {
        error = "the output buffer is too small";
        return -1;
    }
    std::uint8_t* at = output.data();
    for (const Paper& paper : papers) {
        const std::uint16_t number = paper.number;
        const std::int32_t width = paper.width;
        const std::int32_t length = paper.length;
        if (capability == DC_PAPERS) {
            std::memcpy(at, &number, sizeof number);
        } else if (capability == DC_PAPERSIZE) {
            std::memcpy(at, &width, sizeof width);
            std::memcpy(at + sizeof width, &length, sizeof length);
        } else {
            std::memset(at, 0, kPaperNameBytes);
            std::memcpy(at, paper.name.data(), std::min(paper.name.size(), kPaperNameBytes));
        }
        at += entrySize;
    }
    return static_cast<int>(papers.size());
}

}  // namespace platform::detail
