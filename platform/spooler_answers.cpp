/*
 * Merges the caller's DEVMODE into a by-value copy of the queue's default and then copies that
 * out, so a call with DM_IN_BUFFER alone checks its input and returns IDOK without changing
 * anything the caller can see.
 */
#include "platform/spooler_answers.h"

#include "platform/devmode.h"

namespace platform::detail {

int AnswerDocumentProperties(std::vector<std::uint8_t> devMode, std::uint32_t supportedFields,
                             std::span<std::uint8_t> output, std::span<const std::uint8_t> input,
                             std::uint32_t mode, std::string& error) {
    if ((mode & DM_IN_BUFFER) != 0) {
        DevMode in;
        // The input's size is compared with dmSize before dmSize is subtracted, so the unsigned
        // difference cannot wrap: 200 bytes with a dmSize of 156 leave room for a dmDriverExtra of
        // at most 44.
        if (!ReadDevMode(input, in) || in.dmSize < kDevModePublicSize || input.size() < in.dmSize ||
            input.size() - in.dmSize < in.dmDriverExtra) {
            error = "the input DEVMODE is shorter than it says";
            return -1;
        }
        DevMode merged;
        ReadDevMode(devMode, merged);
        const std::uint32_t fields = in.dmFields & supportedFields;
        if (fields & DM_ORIENTATION) merged.dmOrientation = in.dmOrientation;
        if (fields & DM_PAPERSIZE) merged.dmPaperSize = in.dmPaperSize;
        if (fields & DM_PAPERLENGTH) merged.dmPaperLength = in.dmPaperLength;
        if (fields & DM_PAPERWIDTH) merged.dmPaperWidth = in.dmPaperWidth;
        if (fields & DM_FORMNAME) std::memcpy(merged.dmFormName, in.dmFormName, kFormNameChars);
        merged.dmFields |= fields;
        WriteDevMode(devMode, merged);
        // Needs a default of at least 156 bytes. The input's private part starts at its own
        // dmSize, which may exceed 156.
        const std::size_t privateSize = devMode.size() - kDevModePublicSize;
        if (in.dmDriverExtra == privateSize) {
            std::memcpy(devMode.data() + kDevModePublicSize, input.data() + in.dmSize, privateSize);
        }
    }
    if ((mode & DM_OUT_BUFFER) != 0) {
        if (output.size() < devMode.size()) {
            error = "the output buffer is too small";
            return -1;
        }
        std::memcpy(output.data(), devMode.data(), devMode.size());
    }
    return IDOK;
}

}  // namespace platform::detail
