// The lpoptions round trip: any text as the user's lpoptions, the paper repair's change of one
// queue's media (and, by the first byte, orientation), read back as CUPS reads it. Every
// other option of every destination must read as before, and every line of another queue
// stay byte for byte; a refused change leaves the text as it was; the same change made again
// changes nothing; a text without quotes, braces, escapes or comments is never refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/lpoptions_text.h"

namespace {

constexpr const char* kQueues[] = {"LS820", "q", "Office"};
constexpr char kMedia[] = "custom_62x100mm_62x100mm";

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool Plain(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'' || c == '"' || c == '{' || c == '}' || c == '#' ||
            (byte < 0x20 && c != '\n' && c != ' ') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view queue = kQueues[data[0] % std::size(kQueues)];
    platform::LpOptions owned = {{"media", kMedia}};
    if ((data[0] & 0x80) != 0) owned["orientation-requested"] = "4";
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string changed = text;
    const bool written = platform::SetLpoptionsInText(changed, queue, owned, nullptr);
    if (!written) {
        Check(changed == text);
        Check(!Plain(text));
        return 0;
    }
    const std::string key = platform::ToLowerAscii(queue);
    auto before = platform::ParseLpoptionsText(text);
    auto after = platform::ParseLpoptionsText(changed);
    for (const auto& [name, value] : owned) {
        Check(after[key][name] == value);
        after[key].erase(name);
        before[key].erase(name);
    }
    Check(after == before);

    // Lines that do not name the queue at all are kept byte for byte, in their places.
    const auto oldLines = Lines(text);
    const auto newLines = Lines(changed);
    Check(newLines.size() >= oldLines.size());
    for (std::size_t i = 0; i < oldLines.size(); ++i) {
        if (platform::ToLowerAscii(oldLines[i]).find(key) == std::string::npos) {
            Check(newLines[i] == oldLines[i]);
        }
    }

    std::string again = changed;
    Check(platform::SetLpoptionsInText(again, queue, owned, nullptr));
    Check(again == changed);
    return 0;
}
