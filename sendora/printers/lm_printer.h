// A printer entry of the family: one print queue (or its special-tape entry), its driver's
// kind and information, and its product id. The printer list owns the entries.
//
// Open and Close run with the driver lock held by the caller (printer_list.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sendora/printers/printer.h"

namespace sendora {

// m_dwLoadState bits.
inline constexpr std::uint32_t kInfoLoaded = 0x1;     // product id and flags are known
inline constexpr std::uint32_t kOpenComplete = 0x10;  // Open ran to its end

// Product id bit that marks a special-tape entry; bits 0..15 are the model code.
inline constexpr std::uint32_t kProductIdSpecialTape = 0x10000;
// The product id of an unregistered mobile-kind driver that reports papers.
inline constexpr std::uint32_t kMobileProductId = 50;

// Offsets of the driver-private DEVMODE words the program uses.
inline constexpr std::size_t kUpdateWordOffset = 2;  // bit 2: apply a changed mode
inline constexpr std::size_t kTapeModeWordOffset = 8;
inline constexpr std::uint16_t kUpdateApplyMode = 0x4;
inline constexpr std::uint16_t kTapeModeSpecial = 4;
inline constexpr std::uint16_t kTapeModeNormal = 0;

class CLMPrinter : public CPrinter {
  public:
    CLMPrinter() = default;
    ~CLMPrinter() override;

    // Reads the queue named by `printerName` (a queue name, or one followed by the
    // special-tape suffix). True when the queue was opened, its record and DEVMODE read and
    // its driver answers DC_FIELDS; later steps fail quietly and leave their members as they
    // were. May rewrite the queue's default DEVMODE and the user's per-queue settings (the
    // default-paper repair).
    bool Open(std::string_view printerName);

    // Releases the DEVMODE and clears the opened and loaded bits; names, kind and product id
    // stay.
    void Close();

    // The printer name while opened, else "".
    std::string GetPrinterName() const;
    // GetPrinterName() == name, without making the copy (the list asks it of every entry).
    bool HasPrinterName(std::string_view name) const;

    // The product id while the information is loaded, else none.
    std::optional<std::uint32_t> GetProductId() const;

    // Why the last Open met a fault of the system's description (an unreadable spooler
    // description or registry hive); "" when it met none. A queue that merely is not there
    // or not registered is no fault.
    const std::string& LastError() const { return m_strLastError; }

    std::uint32_t m_dwLoadState = 0;
    std::string m_szInfoDll;
    std::uint32_t m_dwCapFlags = 0;
    std::uint32_t m_dwProductId = 0;

  private:
    bool ReadSpoolerRecord();
    void RepairDefaultPaper();
    void SwitchSpecialTapeMode(bool special);
    bool UseInformationLibrary();
    std::uint16_t TapeModeWord() const;
    void NoteFault(const std::string& text);

    std::string m_strLastError;
};

// The class of the process-wide current printer; it adds nothing.
class CLMPrinterEx : public CLMPrinter {};

}  // namespace sendora
