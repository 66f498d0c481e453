// What a printer's driver declares about transfers, read from the driver's registry key.
#ifndef TESSALY_SUPPORT_CHECK_H
#define TESSALY_SUPPORT_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The driver of the local queue named exactly printerName (case counts); with several equal
// names the last one's driver. None when there is no such queue, the spooler cannot be
// read, or the driver name does not fit 259 bytes.
std::optional<std::string> FindDriverName(std::string_view printerName);

// The 32-bit value valueName of printerName's driver, read under HKEY_LOCAL_MACHINE in
// SOFTWARE\<company>\Lumetta\Driver\3.0\<driver>; 0 when the printer, the key or the value is
// missing, the value is longer than 4 bytes, or the key path does not fit 259 bytes.
std::uint32_t ReadDriverFlag(const char* printerName, const char* company,
                             std::string_view valueName);

}  // namespace tessaly

#endif
