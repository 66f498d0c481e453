// The printer driver's request for a mode change around a transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sendora {

// The value "TransferChangeCmd" of the driver's key, HKEY_LOCAL_MACHINE\SOFTWARE\Velmora
// Industries, Ltd.\Lumetta\Driver\3.0\<driverName> (32-bit view), read as a 32-bit number. None
// when the key cannot be opened (a path over 259 characters included), the value is missing, or its
// data do not fit 4 bytes.
std::optional<std::uint32_t> ReadTransferChangeCmd(std::string_view driverName);

}  // namespace sendora
