/*
 * Answers the exported support checks with one registry lookup. The spooler turns the printer name
 * into a driver name, the driver name completes a key path below the company's key, and the value
 * found there comes back as a number. The checks differ only in the company and the value name
 * they pass on. A failure at any step gives 0, so a caller cannot tell a missing printer from a
 * stored 0.
 */
#include "tessaly/support_check.h"

#include <vector>

#include "platform/registry.h"
#include "platform/spooler.h"
#include "tessaly/tessaly.h"

namespace tessaly {
namespace {

// Driver names and key paths share the 260-byte buffers of the registry calls.
constexpr std::size_t kMaxNameLength = 259;

constexpr const char* kDefaultCompany = "Velmora Industries, Ltd.";

}  // namespace

std::optional<std::string> FindDriverName(std::string_view printerName) {
    std::vector<platform::PrinterInfo> printers;
    const auto result =
        platform::DefaultSpooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 2, printers);
    if (result != platform::SpoolerResult::Ok) return std::nullopt;
    std::optional<std::string> driver;
    for (const auto& printer : printers) {
        // The loop goes on after a match, which is what lets a later printer of the same name
        // replace an earlier one's driver.
        if (printer.printerName == printerName) driver = printer.driverName;
    }
    if (driver && driver->size() > kMaxNameLength) return std::nullopt;
    return driver;
}

std::uint32_t ReadDriverFlag(const char* printerName, const char* company,
                             std::string_view valueName) {
    // Must come first: neither the string_view that FindDriverName takes nor the append to keyPath
    // below may be given a null pointer.
    if (printerName == nullptr || company == nullptr) return 0;
    const auto driver = FindDriverName(printerName);
    if (!driver) return 0;

    std::string keyPath = "SOFTWARE\\";
    keyPath += company;
    keyPath += "\\Lumetta\\Driver\\3.0\\";
    keyPath += *driver;
    // The driver name met this limit alone, but the prefix and company lengthen it, so the whole
    // path is measured again.
    if (keyPath.size() > kMaxNameLength) return 0;

    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, keyPath, platform::RegView::Default,
                               key) != platform::RegResult::Ok) {
        return 0;
    }
    platform::RegValue value;
    if (key.QueryValue(valueName, value) != platform::RegResult::Ok) return 0;
    // The value is read into a 4-byte number that starts at 0: a shorter value fills its low
    // bytes, a longer one does not fit and counts as unreadable.
    if (value.data.size() > sizeof(std::uint32_t)) return 0;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        // Lowest byte first on any host: the bytes 34 12 give 0x1234, and an empty value leaves 0.
        number |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    }
    return number;
}

}  // namespace tessaly

extern "C" {

TESSALY_API uint32_t TRCheckSupportPrinter(const char* printerName) {
    return tessaly::ReadDriverFlag(printerName, tessaly::kDefaultCompany, "TransferUI");
}

TESSALY_API uint32_t TRCheckSupportPrinter2(const char* printerName, const char* companyKey) {
    return tessaly::ReadDriverFlag(printerName, companyKey, "TransferUI");
}

TESSALY_API uint32_t TRCheckSupportNetwork(const char* printerName, const char* companyKey) {
    return tessaly::ReadDriverFlag(printerName, companyKey, "EnableTransferNetwork");
}

}  // extern "C"
