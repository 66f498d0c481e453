#include <sys/stat.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/cups_module.h"
#include "platform/debug_trace.h"
#include "platform/described_spooler.h"
#include "platform/description_snapshot.h"
#include "platform/listed_queues.h"
#include "platform/process_configuration.h"
#include "platform/spooler.h"
#include "platform/system_root.h"

namespace platform {
namespace {
std::atomic<Spooler*> g_override{nullptr};
}

SpoolerBackEnd ChosenSpoolerBackEnd() {
    const ProcessConfiguration& configuration = Configuration();
    const std::string& chosen = configuration.spooler;
    if (chosen == "cups") return SpoolerBackEnd::Cups;
    if (chosen == "described") return SpoolerBackEnd::Described;
    if (!chosen.empty()) {
        DebugTraceOnce(
            "SENDORA_SPOOLER=%s is neither cups nor described; choosing by the system root",
            chosen.c_str());
    }
    // Every spooler call asks; inside a snapshot the file is looked for once.
    thread_local std::uint64_t t_snapshot = 0;
    // The file's place follows only the system root variable, compared without building it.
    thread_local std::string t_root;
    thread_local SpoolerBackEnd t_choice = SpoolerBackEnd::Cups;
    const std::uint64_t snapshot = DescriptionSnapshot::Current();
    const std::string_view root =
        configuration.systemRoot ? std::string_view(*configuration.systemRoot) : "";
    if (snapshot != 0 && snapshot == t_snapshot && root == t_root) return t_choice;
    struct stat info {};
    const std::string file = SpoolerFilePath().string();
    t_choice = ::stat(file.c_str(), &info) == 0 ? SpoolerBackEnd::Described : SpoolerBackEnd::Cups;
    DebugTraceOnce(t_choice == SpoolerBackEnd::Described ? "spooler: the one %s describes"
                                                         : "spooler: CUPS, as there is no %s",
                   file.c_str());
    t_snapshot = snapshot;
    t_root = root;
    return t_choice;
}

Spooler& DefaultSpooler() {
    if (Spooler* listed = detail::ListedLayer()) return *listed;
    if (Spooler* spooler = g_override.load(std::memory_order_acquire)) return *spooler;
    // Each follows the system root or CUPS server of the moment, so one instance of each
    // serves the process. CUPS is loaded only when it is asked for.
    if (ChosenSpoolerBackEnd() == SpoolerBackEnd::Cups) {
        static const std::unique_ptr<Spooler> cups = LoadCupsSpooler();
        return *cups;
    }
    static const std::unique_ptr<Spooler> described = OpenDescribedSpooler();
    return *described;
}

void SetDefaultSpoolerForTesting(Spooler* spooler) {
    g_override.store(spooler, std::memory_order_release);
}

std::optional<std::string> QueuePortName(std::string_view printerName) {
    // One queue's record, not a whole enumeration: a caller asking for every printer's port
    // (a plan, Navrelio per open) must not make the spooler list all queues each time.
    Spooler& spooler = DefaultSpooler();
    PrinterHandle handle;
    PrinterInfo record;
    if (spooler.OpenPrinter(printerName, handle) == SpoolerResult::Ok &&
        spooler.GetPrinter(handle, 2, record) == SpoolerResult::Ok) {
        return record.portName;
    }
    // A queue that refuses to be opened still has a port the list shows.
    std::vector<PrinterInfo> printers;
    if (printerName.empty() || spooler.EnumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS,
                                                    "", 5, printers) != SpoolerResult::Ok) {
        return std::nullopt;
    }
    for (const PrinterInfo& printer : printers) {
        if (printer.printerName == printerName) return printer.portName;
    }
    for (const PrinterInfo& printer : printers) {
        if (EqualsIgnoreAsciiCase(printer.printerName, printerName)) return printer.portName;
    }
    return std::nullopt;
}

}  // namespace platform
