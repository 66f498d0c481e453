#include "navrelio/usb_device_id.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <vector>

#include "platform/ascii.h"
#include "platform/unique_fd.h"

namespace navrelio {
namespace {

constexpr std::size_t kMaxDeviceId = 1024;

// Only a to z change ('a' is 97, 'A' is 65, hence 32); other bytes stay as they are, whatever the
// locale.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The order of `names` is the priority: the first key present wins, even when its value is empty.
std::string First(const std::map<std::string, std::string>& keys,
                  std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto it = keys.find(name); it != keys.end()) return it->second;
    }
    return {};
}

// LPIOC_GET_DEVICE_ID(len): the usblp driver's answer is a big-endian length (counting its
// own two bytes) followed by the ID.
std::optional<std::string> ReadDeviceIdIoctl(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) return std::nullopt;
    std::vector<unsigned char> buffer(kMaxDeviceId, 0);
    // The buffer size is part of the request code; the driver takes from it how much it may copy.
    const unsigned long request = _IOC(_IOC_READ, 'P', 1, kMaxDeviceId);
    if (::ioctl(fd.Get(), request, buffer.data()) < 0) return std::nullopt;
    // Bytes 0x00 0x2A give 42: the two length bytes and 40 bytes of ID.
    std::size_t length = (static_cast<std::size_t>(buffer[0]) << 8) | buffer[1];
    if (length < 2) return std::nullopt;
    // The length is capped before it is used, so a device that claims 2000 yields 1022 bytes and
    // nothing past the buffer is read. The check above keeps the subtraction from wrapping.
    length = std::min(length, kMaxDeviceId) - 2;
    std::string id(reinterpret_cast<const char*>(buffer.data() + 2), length);
    // Without a NUL, find gives npos and the whole text is kept.
    return id.substr(0, id.find('\0'));
}

std::optional<int> ReadInterfaceNumber(const std::filesystem::path& path) {
    std::ifstream in(std::filesystem::path("/sys/class/usbmisc") / path.filename() / "device" /
                     "bInterfaceNumber");
    std::string text;
    if (!(in >> text)) return std::nullopt;
    return ParseInterfaceNumber(text);
}

}  // namespace

// Cuts at each semicolon, then at the first colon of a piece, so a value may itself contain
// colons. Pieces without a colon are skipped, and emplace keeps the first value of a repeated key.
// The last piece needs no closing semicolon.
std::map<std::string, std::string> ParseDeviceId(std::string_view id) {
    std::map<std::string, std::string> keys;
    while (!id.empty()) {
        const auto end = id.find(';');
        const std::string_view pair = id.substr(0, end);
        const auto colon = pair.find(':');
        if (colon != std::string_view::npos) {
            keys.emplace(Upper(Trim(pair.substr(0, colon))),
                         std::string(Trim(pair.substr(colon + 1))));
        }
        if (end == std::string_view::npos) break;
        id.remove_prefix(end + 1);
    }
    return keys;
}

std::optional<int> ParseInterfaceNumber(std::string_view text) {
    // Parsed without exceptions: a stray byte in the file must not end the process.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    unsigned number = 0;  // unsigned: no sign is taken
    const char* end = text.data() + text.size();
    if (text.empty() || text.size() > 2 ||
        std::from_chars(text.data(), end, number, 16) != std::from_chars_result{end, std::errc()}) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

bool DeviceIdMatches(std::string_view id, const UsbMatch& match) {
    const auto keys = ParseDeviceId(id);
    const std::string maker = First(keys, {"MFG", "MANUFACTURER"});
    const std::string model = First(keys, {"MDL", "MODEL"});
    if (maker.empty() || model.empty()) return false;
    using platform::EqualsIgnoreAsciiCase;
    if (!EqualsIgnoreAsciiCase(maker, match.maker) || !EqualsIgnoreAsciiCase(model, match.model)) {
        return false;
    }
    return match.serial.empty() ||
           EqualsIgnoreAsciiCase(First(keys, {"SN", "SERN", "SERIALNUMBER"}), match.serial);
}

UsbNodeProbe SystemUsbNodeProbe() {
    UsbNodeProbe probe;
    probe.deviceId = ReadDeviceIdIoctl;
    probe.interfaceNumber = ReadInterfaceNumber;
    return probe;
}

std::optional<std::filesystem::path> FindUsbPrinterNode(const UsbMatch& match,
                                                        const UsbNodeProbe& probe,
                                                        std::string& cause) {
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // With the error_code overloads a missing or unreadable folder ends the loop instead of
    // throwing.
    for (std::filesystem::directory_iterator it(probe.folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "lp0" passes; "lp" alone and "lpx" do not.
        if (name.size() > 2 && name.rfind("lp", 0) == 0 &&
            std::all_of(name.begin() + 2, name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            nodes.push_back(it->path());
        }
    }
    // A directory is listed in no fixed order, so sorting makes the choice repeatable. Paths
    // compare as text: lp10 comes before lp2.
    std::sort(nodes.begin(), nodes.end());
    bool unreadable = false;
    for (const auto& node : nodes) {
        const auto id = probe.deviceId ? probe.deviceId(node) : std::nullopt;
        if (!id) {
            // One silent node does not end the search; it only adds a hint to the message if
            // nothing matches.
            unreadable = true;
            continue;
        }
        if (!DeviceIdMatches(*id, match)) continue;
        if (match.interface >= 0) {
            const auto number = probe.interfaceNumber ? probe.interfaceNumber(node) : std::nullopt;
            // An empty optional differs from every number, so a node whose interface is unknown is
            // passed over when one was asked for.
            if (number != match.interface) continue;
        }
        return node;
    }
    cause = "no USB printer " + match.maker + " " + match.model +
            (match.serial.empty() ? "" : " with serial number " + match.serial) +
            " is plugged in (looked at " + std::to_string(nodes.size()) + " node(s) in " +
            probe.folder.string() + ")";
    if (unreadable) cause += "; some could not be asked: is the user in the lp group?";
    return std::nullopt;
}

}  // namespace navrelio
