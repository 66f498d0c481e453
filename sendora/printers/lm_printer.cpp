/*
 * Turns a printer name into an open entry holding the queue's spooler record, its default DEVMODE
 * and the driver's product id. Open drives the work: ReadSpoolerRecord fills the names and the
 * DEVMODE buffer first, because the later driver and library calls are given both. The
 * special-tape switch may then change that buffer, and UseInformationLibrary reads it to settle
 * the product id. Bits in m_dwFlags and m_dwLoadState record how far this got, and the getters
 * answer from those bits rather than from the members alone.
 */
#include "sendora/printers/lm_printer.h"

#include "platform/devmode.h"
#include "platform/library.h"
#include "platform/spooler.h"
#include "sendora/printers/driver_registration.h"
#include "sendora/printers/printer_names.h"

namespace sendora {
namespace {

// dmDriverExtra is 16 bits, so no DEVMODE is larger than this.
constexpr std::int32_t kMaxDevModeSize =
    static_cast<std::int32_t>(platform::kDevModePublicSize) + 0xFFFF;

// Separates results worth reporting from ordinary refusals: both make the caller fail, but only
// these two leave a text in LastError.
bool IsSystemFault(platform::SpoolerResult result) {
    return result == platform::SpoolerResult::Malformed ||
           result == platform::SpoolerResult::IoError;
}

}  // namespace

CLMPrinter::~CLMPrinter() {
    Close();
}

// The first fault wins, so later ones never hide it. Empty text changes nothing, which lets
// callers pass their error string without testing it.
void CLMPrinter::NoteFault(const std::string& text) {
    if (m_strLastError.empty()) {
        m_strLastError = text;
    }
}

bool CLMPrinter::Open(std::string_view printerName) {
    // A refused name returns before any member changes, so the entry keeps its earlier state and
    // LastError.
    if (printerName.empty() || printerName.size() > kMaxNameLength ||
        printerName.find('\0') != std::string_view::npos) {
        return false;
    }
    m_strLastError.clear();
    m_dwLoadState &= ~kOpenComplete;
    m_szPrinterName = printerName;
    const auto suffixAt = m_szPrinterName.find(SpecialTapeSuffix());
    const bool special = suffixAt != std::string::npos;
    // Without a suffix suffixAt is npos and substr takes the whole name; with the suffix at
    // position 10, the first 10 characters name the queue.
    m_szDeviceName = m_szPrinterName.substr(0, suffixAt);

    if (!ReadSpoolerRecord()) {
        return false;
    }
    m_dwFlags |= kPrinterOpened;

    platform::Spooler& spooler = platform::DefaultSpooler();
    if (spooler.DeviceCapabilities(m_szDeviceName, m_szPortName, platform::DC_FIELDS, {},
                                   *m_pDevMode) == -1) {
        return false;
    }

    std::string error;
    const int registration = FindDriverRegistration(m_szDriverName, m_szInfoDll, &error);
    // Must come before UseInformationLibrary, which reads the tape mode word from this same
    // DEVMODE to decide the special-tape bit of the product id.
    if (registration == kDriverSpecialTape && m_nDriverKind == kDriverKindPlain) {
        SwitchSpecialTapeMode(special);
    }

    m_dwCapFlags = 0;
    if (UseInformationLibrary()) {
        // With no library loaded, a driver that reports at least one paper still counts as loaded.
        // Its product id stays as it was unless the kind is mobile.
        m_dwLoadState |= kInfoLoaded;
    } else if (spooler.DeviceCapabilities(m_szDeviceName, m_szPortName, platform::DC_PAPERNAMES, {},
                                          *m_pDevMode) > 0) {
        m_dwLoadState |= kInfoLoaded;
        if (m_nDriverKind == kDriverKindMobile) {
            m_dwProductId = kMobileProductId;
        }
    }
    NoteFault(error);
    m_dwLoadState |= kOpenComplete;
    return true;
}

bool CLMPrinter::ReadSpoolerRecord() {
    platform::Spooler& spooler = platform::DefaultSpooler();
    platform::PrinterHandle queue;
    auto result = spooler.OpenPrinter(m_szDeviceName, queue);
    if (result != platform::SpoolerResult::Ok) {
        if (IsSystemFault(result)) {
            NoteFault(spooler.LastErrorText());
        }
        return false;
    }
    platform::PrinterInfo record;
    result = spooler.GetPrinter(queue, 2, record);
    if (result != platform::SpoolerResult::Ok) {
        if (IsSystemFault(result)) {
            NoteFault(spooler.LastErrorText());
        }
        return false;
    }
    const std::string& server = record.serverName.value_or("");
    // Checked before the first assignment, so an overlong name leaves the entry's driver, port and
    // server names untouched.
    if (record.driverName.size() > kMaxNameLength || record.portName.size() > kMaxNameLength ||
        server.size() > kMaxNameLength) {
        NoteFault("queue " + m_szDeviceName + ": a driver, port or server name is too long");
        return false;
    }
    m_szDriverName = record.driverName;
    m_szPortName = record.portName;
    if (record.serverName) {
        m_szServerName = *record.serverName;
    }
    m_nDevModeSize = spooler.DocumentProperties(queue, {}, {}, 0);
    queue.Close();

    m_pDevMode.reset();
    // Both bounds are tested while the size is still signed: an answer of -1 fails the lower one
    // and never becomes a huge unsigned allocation.
    if (m_nDevModeSize >= static_cast<std::int32_t>(platform::kDevModePublicSize) &&
        m_nDevModeSize <= kMaxDevModeSize) {
        m_pDevMode.emplace(static_cast<std::size_t>(m_nDevModeSize), std::uint8_t{0});
    }
    // Done even when no DEVMODE was allocated, so the kind is set and a registry fault noted
    // before the return below.
    if (!m_szDriverName.empty()) {
        std::string error;
        m_nDriverKind = DriverKind(m_szDriverName, &error);
        NoteFault(error);
    }
    if (!m_pDevMode) {
        return false;
    }

    // Without a second open the entry goes on with the zero-filled DEVMODE.
    if (spooler.OpenPrinter(m_szDeviceName, queue) == platform::SpoolerResult::Ok) {
        spooler.DocumentProperties(queue, *m_pDevMode, {}, platform::DM_OUT_BUFFER);
        queue.Close();
    }
    platform::DevMode devMode{};
    if (m_nDriverKind != kDriverKindPlain && platform::ReadDevMode(*m_pDevMode, devMode) &&
        (devMode.dmFields & platform::DM_PAPERSIZE) == 0) {
        RepairDefaultPaper();
    }
    return true;
}

// True means the library loaded, not that it answered; Open then skips the paper-names fallback.
bool CLMPrinter::UseInformationLibrary() {
    std::string error;
    if (FindDriverRegistration(m_szDriverName, m_szInfoDll, &error) == kDriverNotRegistered) {
        NoteFault(error);
        return false;
    }
    // Held until the function returns, since the function pointer taken from the library is valid
    // only while it stays loaded.
    const SharedInfoLibrary library = UseDriverInfoDll(m_szInfoDll);
    if (!library) {
        return false;
    }
    const auto capabilities = library->Function<MyDeviceCapabilitiesFn>(kMyDeviceCapabilities);
    if (capabilities == nullptr) {
        return true;  // loaded without the export: the product id keeps its value
    }
    const void* devMode = m_pDevMode->data();
    const std::int32_t flags = capabilities(m_szDriverName.c_str(), m_szPortName.c_str(),
                                            kCapabilityFlagsIndex, nullptr, devMode);
    // -1 has every bit set, so stored as it is it would claim special-tape support; failure
    // becomes no flags.
    m_dwCapFlags = flags == -1 ? 0 : static_cast<std::uint32_t>(flags);
    const std::int32_t id = capabilities(m_szDriverName.c_str(), m_szPortName.c_str(),
                                         kProductIdIndex, nullptr, devMode);
    if (id == -1) {
        m_dwProductId = 0;
    } else {
        m_dwProductId = static_cast<std::uint32_t>(id);
        // Needs both the driver's capability and the mode now in the DEVMODE: id 50 (0x32) with
        // mode word 4 becomes 0x10032, with mode word 0 it stays 0x32.
        if ((m_dwCapFlags & kCapSpecialTape) != 0 && TapeModeWord() == kTapeModeSpecial) {
            m_dwProductId |= kProductIdSpecialTape;
        }
    }
    return true;
}

// A missing DEVMODE or an unreadable word counts as normal mode, so the caller needs no failure
// case.
std::uint16_t CLMPrinter::TapeModeWord() const {
    std::uint16_t mode = kTapeModeNormal;
    if (!m_pDevMode || !platform::ReadPrivateWord(*m_pDevMode, kTapeModeWordOffset, mode)) {
        return kTapeModeNormal;
    }
    return mode;
}

// Can be repeated without effect, as the destructor may do after an explicit call. kOpenComplete
// is left set.
void CLMPrinter::Close() {
    m_dwLoadState &= ~kInfoLoaded;
    m_pDevMode.reset();
    m_dwFlags &= ~kPrinterOpened;
}

std::string CLMPrinter::GetPrinterName() const {
    return (m_dwFlags & kPrinterOpened) != 0 ? m_szPrinterName : std::string();
}

// An entry that is not opened matches only the empty name, even though m_szPrinterName still holds
// its old text.
bool CLMPrinter::HasPrinterName(std::string_view name) const {
    return (m_dwFlags & kPrinterOpened) != 0 ? m_szPrinterName == name : name.empty();
}

// None differs from 0: a loaded library that fails the product id query gives 0 here.
std::optional<std::uint32_t> CLMPrinter::GetProductId() const {
    if ((m_dwLoadState & kInfoLoaded) == 0) {
        return std::nullopt;
    }
    return m_dwProductId;
}

}  // namespace sendora
