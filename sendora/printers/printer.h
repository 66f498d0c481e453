// The printer entry's base: what the spooler says about one queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sendora {

// m_dwFlags bits.
inline constexpr std::uint32_t kPrinterOpened = 0x1;  // record and DEVMODE were read

class CPrinter {
  public:
    CPrinter() = default;
    virtual ~CPrinter() = default;
    // An entry is owned by one list and never copied.
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;

    std::uint32_t m_dwFlags = 0;
    std::string m_szPrinterName;  // the name given to Open
    std::string m_szDeviceName;   // the queue name: the printer name before the special-tape suffix
    std::string m_szPortName;
    std::int32_t m_nDevModeSize = 0;  // DEVMODE size the driver reports (public and private)
    // The queue's default DEVMODE (m_nDevModeSize bytes); none when not held.
    std::optional<std::vector<std::uint8_t>> m_pDevMode;
    std::string m_szServerName;  // kept as it was when the record names no server
    std::string m_szDriverName;
    std::uint8_t m_nDriverKind = 0;  // kDriverKind* (driver_registration.h)
};

}  // namespace sendora
