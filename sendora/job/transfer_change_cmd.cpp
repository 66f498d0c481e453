#include "sendora/job/transfer_change_cmd.h"

#include <string>

#include "platform/registry.h"
#include "sendora/common/path_functions.h"
#include "sendora/printers/printer_names.h"

namespace sendora {

std::optional<std::uint32_t> ReadTransferChangeCmd(std::string_view driverName) {
    // A driver name is one key name: with a separator in it (or none at all) it would name
    // another key than its own.
    if (driverName.empty() || driverName.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string path = "SOFTWARE\\";
    path += kBuiltInCompanyName;
    path += "\\Lumetta\\Driver\\3.0\\";
    path += driverName;
    if (path.size() > kMaxPathBytes) return std::nullopt;

    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::RegView::Default,
                               key) != platform::RegResult::Ok) {
        return std::nullopt;
    }
    platform::RegValue value;
    if (key.QueryValue("TransferChangeCmd", value) != platform::RegResult::Ok) return std::nullopt;
    key.Close();
    // Whatever its type, the value is read into a 4-byte number that starts at 0.
    if (value.data.size() > 4) return std::nullopt;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        number |= std::uint32_t{value.data[i]} << (8 * i);
    }
    return number;
}

}  // namespace sendora
