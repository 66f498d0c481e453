// The IEEE 1284 device ID a USB printer answers with: any bytes as the ID. Its keys read back
// as the parser says, the printer it names matches it (and no other model), and the node
// search finds the node that gave it; read as an interface number file, the first bytes give
// a number of two hex digits or none.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "navrelio/usb_device_id.h"

namespace {

std::string First(const std::map<std::string, std::string>& keys,
                  std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto it = keys.find(name); it != keys.end()) return it->second;
    }
    return {};
}

// A folder of fake nodes: lp0 cannot be asked, lp1 answers the input, lp10 another printer.
const std::filesystem::path& NodeFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("fuzz-usb-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        for (const char* name : {"lp0", "lp1", "lp10", "lpx"}) std::ofstream(made / name);
        return made;
    }();
    return folder;
}

bool IsTrimmed(std::string_view text) {
    return text.empty() || (text.front() != ' ' && text.front() != '\t' && text.back() != ' ' &&
                            text.back() != '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string id(reinterpret_cast<const char*>(data), size);
    const auto keys = navrelio::ParseDeviceId(id);
    for (const auto& [key, value] : keys) {
        if (key.find_first_of("abcdefghijklmnopqrstuvwxyz;:") != std::string::npos ||
            value.find(';') != std::string::npos || !IsTrimmed(key) || !IsTrimmed(value)) {
            std::abort();
        }
    }
    navrelio::UsbMatch match;
    match.maker = First(keys, {"MFG", "MANUFACTURER"});
    match.model = First(keys, {"MDL", "MODEL"});
    match.serial = First(keys, {"SN", "SERN", "SERIALNUMBER"});
    match.interface = static_cast<int>(size % 3) - 1;
    const bool named = !match.maker.empty() && !match.model.empty();
    if (navrelio::DeviceIdMatches(id, match) != named) std::abort();
    navrelio::UsbMatch other = match;
    other.model += "-other";
    if (navrelio::DeviceIdMatches(id, other)) std::abort();

    // The same bytes as the interface number file would hold them.
    if (const auto number = navrelio::ParseInterfaceNumber(std::string_view(id).substr(0, 4));
        number && (*number < 0 || *number > 0xFF)) {
        std::abort();
    }

    navrelio::UsbNodeProbe probe;
    probe.folder = NodeFolder();
    probe.deviceId = [&](const std::filesystem::path& node) -> std::optional<std::string> {
        if (node.filename() == "lp1") return id;
        if (node.filename() == "lp10") return "MFG:Other;MDL:Printer;";
        return std::nullopt;
    };
    probe.interfaceNumber = [&](const std::filesystem::path& node) -> std::optional<int> {
        if (node.filename() == "lp1") return 1;
        return std::nullopt;
    };
    std::string cause;
    const auto found = navrelio::FindUsbPrinterNode(match, probe, cause);
    const bool expected = named && (match.interface == -1 || match.interface == 1);
    if (found.has_value() != expected || (found && found->filename() != "lp1") ||
        (!found && cause.empty())) {
        std::abort();
    }
    return 0;
}
