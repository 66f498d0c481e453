#include "platform/cups_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/debug_trace.h"
#include "platform/library.h"

namespace platform {
namespace {

// Stands in for the CUPS spooler when its module is missing or broken: every call fails
// with the cause, so the program says why it found no printer instead of failing to start.
class UnavailableSpooler final : public Spooler {
  public:
    explicit UnavailableSpooler(std::string cause) : m_cause(std::move(cause)) {}

    SpoolerResult EnumPrinters(std::uint32_t, std::string_view, std::uint32_t,
                               std::vector<PrinterInfo>& printers) override {
        printers.clear();
        return SpoolerResult::IoError;
    }
    SpoolerResult OpenPrinter(std::string_view, PrinterHandle& handle) override {
        handle.Close();
        return SpoolerResult::IoError;
    }
    SpoolerResult GetPrinter(const PrinterHandle&, std::uint32_t, PrinterInfo&) override {
        return SpoolerResult::IoError;
    }
    SpoolerResult SetPrinter(const PrinterHandle&, std::uint32_t, const PrinterInfo&,
                             std::uint32_t) override {
        return SpoolerResult::IoError;
    }
    SpoolerResult GetPrinterDriver(const PrinterHandle&, std::uint32_t, DriverInfo&) override {
        return SpoolerResult::IoError;
    }
    int DocumentProperties(const PrinterHandle&, std::span<std::uint8_t>,
                           std::span<const std::uint8_t>, std::uint32_t) override {
        return -1;
    }
    int DeviceCapabilities(std::string_view, std::string_view, std::uint16_t,
                           std::span<std::uint8_t>, std::span<const std::uint8_t>) override {
        return -1;
    }
    SpoolerResult GetPrinterDriverDirectory(std::string&) override {
        return SpoolerResult::IoError;
    }
    std::string LastErrorText() const override { return m_cause; }

  private:
    const std::string m_cause;
};

// The folder of the image that holds this code: the private library folder when installed,
// bin/ in the build tree (the program's own file when the layer is linked in statically).
std::filesystem::path ThisLibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LoadCupsSpooler), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

}  // namespace

std::unique_ptr<Spooler> LoadCupsSpooler() {
    static std::mutex mutex;
    static Library module;  // linked with -z nodelete: never unmapped, even at exit
    static std::string failure;
    const std::lock_guard lock(mutex);
    if (!module && failure.empty()) {
        const std::filesystem::path folder = ThisLibraryFolder();
        if (folder.empty()) {
            failure = std::string("cannot find the folder of ") + kCupsModuleFile;
        } else {
            module = Library::OpenPath(folder / kCupsModuleFile, &failure);
            if (module && module.Function<CupsModuleEntry>(kCupsModuleEntry) == nullptr) {
                failure = (folder / kCupsModuleFile).string() + ": no " + kCupsModuleEntry;
                module.Close();
            }
        }
        if (!module) {
            DebugTraceOnce("spooler: the CUPS back end cannot be loaded: %s", failure.c_str());
        }
    }
    if (!module) {
        return std::make_unique<UnavailableSpooler>("the CUPS back end cannot be loaded: " +
                                                    failure);
    }
    std::unique_ptr<Spooler> spooler;
    module.Function<CupsModuleEntry>(kCupsModuleEntry)(&spooler);
    if (spooler) return spooler;
    return std::make_unique<UnavailableSpooler>("the CUPS back end made no spooler");
}

}  // namespace platform
