#include "sendora/printers/printer_list.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "platform/debug_trace.h"
#include "platform/description_snapshot.h"
#include "platform/spooler.h"
#include "sendora/common/driver_lock.h"
#include "sendora/common/wait_cursor.h"
#include "sendora/printers/driver_registration.h"
#include "sendora/printers/printer_names.h"

namespace sendora {

namespace {

constexpr std::uint32_t kRefreshEnumFlags =
    platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS | platform::PRINTER_ENUM_NAME;
constexpr std::uint32_t kReachableEnumFlags =
    platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_NAME;

// How a queue qualifies for the list: FindDriverInfoDll's answer for its driver, and why a
// queue it rejects is rejected. `driver` gets the driver's name once the record is read.
int ClassifyQueue(const platform::PrinterInfo& queue, std::string& error, QueueVerdict& why,
                  std::string& driver) {
    why = QueueVerdict::DriverNotRegistered;
    if (HasExcludedPrefix(queue.printerName)) {
        why = QueueVerdict::ExcludedName;
        return kDriverNotRegistered;
    }
    platform::Spooler& spooler = platform::DefaultSpooler();
    platform::PrinterHandle handle;
    // The driver record alone: the full queue record would build the queue's DEVMODE (its
    // options file and stored part read) for every queue, only for the driver's name.
    platform::DriverInfo record;
    if (spooler.OpenPrinter(queue.printerName, handle) != platform::SpoolerResult::Ok ||
        spooler.GetPrinterDriver(handle, 3, record) != platform::SpoolerResult::Ok) {
        why = QueueVerdict::CannotOpen;
        return kDriverNotRegistered;
    }
    handle.Close();
    driver = record.name;
    std::string infoDll;
    const int kind = FindDriverRegistration(record.name, infoDll, &error);
    if (kind != kDriverNotRegistered) why = QueueVerdict::Kept;
    return kind;
}

// The listing asks again and again; the trace says each verdict once.
void TraceListing(const platform::PrinterInfo& queue, QueueVerdict why, const std::string& driver) {
    platform::DebugTraceOnce(
        "queue \"%s\" (driver \"%s\"): %s", queue.printerName.c_str(), driver.c_str(),
        why == QueueVerdict::Kept ? "listed, its driver is registered" : QueueVerdictCode(why));
}

}  // namespace

QueueVerdict QueueListVerdict(const platform::PrinterInfo& queue) {
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_HIDDEN) != 0) return QueueVerdict::Hidden;
    std::string error;
    std::string driver;
    QueueVerdict why = QueueVerdict::Kept;
    ClassifyQueue(queue, error, why, driver);
    return why;
}

QueueVerdict QueueUsability(platform::Spooler& spooler, const platform::PrinterInfo& queue) {
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_HIDDEN) != 0) return QueueVerdict::Hidden;
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0) {
        return QueueVerdict::Offline;
    }
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0) {
        return QueueVerdict::Kept;
    }
    platform::PrinterHandle handle;
    if (spooler.OpenPrinter(queue.printerName, handle) != platform::SpoolerResult::Ok) {
        return QueueVerdict::Kept;
    }
    // A language monitor without bidirectional support holds the port for itself.
    platform::DriverInfo driver;
    return spooler.GetPrinterDriver(handle, 3, driver) != platform::SpoolerResult::Ok ||
                   !driver.monitorName.has_value()
               ? QueueVerdict::Kept
               : QueueVerdict::MonitorHoldsPort;
}

CPrinterList::~CPrinterList() {
    // Entries close in list order, as each destructor closes its entry.
    for (auto& printer : m_printers) {
        printer.reset();
    }
}

bool CPrinterList::Refresh() {
    m_strLastError.clear();
    // Every queue asks the same spooler description and hives, and every queue of a driver
    // the same registration and library.
    const platform::DescriptionSnapshot sameDescriptions;
    const DriverInfoScope sharedDriverInfo;
    platform::Spooler& spooler = platform::DefaultSpooler();
    std::vector<platform::PrinterInfo> queues;
    if (spooler.EnumPrinters(kRefreshEnumFlags, "", 4, queues) != platform::SpoolerResult::Ok) {
        m_strLastError = spooler.LastErrorText();
        return false;
    }
    // One enumeration both counts and names the qualifying queues, so a queue added while
    // the list fills is simply picked up by the next Refresh.
    const std::string suffix = SpecialTapeSuffix();
    std::vector<std::string> names;
    for (const auto& queue : queues) {
        if ((queue.attributes & platform::PRINTER_ATTRIBUTE_HIDDEN) != 0) {
            TraceListing(queue, QueueVerdict::Hidden, queue.driverName);
            continue;
        }
        std::string error;
        std::string driver;
        QueueVerdict why = QueueVerdict::Kept;
        const int kind = ClassifyQueue(queue, error, why, driver);
        TraceListing(queue, why, driver);
        if (m_strLastError.empty()) {
            m_strLastError = error;
        }
        if (kind == kDriverNotRegistered) {
            continue;
        }
        names.push_back(queue.printerName);
        if (kind == kDriverSpecialTape && queue.printerName.find(suffix) == std::string::npos) {
            names.push_back(queue.printerName + suffix);
        }
    }
    if (names.empty()) {
        return false;
    }
    // The names listed so far, as HasPrinterName matches them, so each queue costs one
    // look-up instead of a walk of the whole list.
    std::unordered_set<std::string> listed;
    for (const auto& printer : m_printers) {
        listed.insert(printer->GetPrinterName());
    }
    bool found = false;
    for (const auto& name : names) {
        if (listed.contains(name)) {
            found = true;
        } else if (const CLMPrinter* added = AddNoted(name)) {
            listed.insert(added->GetPrinterName());
            found = true;
        }
    }
    return found;
}

CLMPrinter* CPrinterList::FindOrAdd(std::string_view printerName) {
    m_strLastError.clear();
    return FindOrAddNoted(printerName);
}

CLMPrinter* CPrinterList::FindOrAddNoted(std::string_view printerName) {
    CWaitCursor busy;
    for (const auto& printer : m_printers) {
        if (printer->HasPrinterName(printerName)) {
            return printer.get();
        }
    }
    return AddNoted(printerName);
}

CLMPrinter* CPrinterList::AddNoted(std::string_view printerName) {
    CWaitCursor busy;
    // Open makes a dozen spooler and registry calls, looks the driver's registration up
    // three times and loads its library twice.
    const platform::DescriptionSnapshot sameDescriptions;
    const DriverInfoScope sharedDriverInfo;
    auto printer = std::make_unique<CLMPrinter>();
    if (!printer->Open(printerName)) {
        if (m_strLastError.empty()) {
            m_strLastError = printer->LastError();
        }
        return nullptr;
    }
    if (m_strLastError.empty()) {
        m_strLastError = printer->LastError();
    }
    m_printers.push_back(std::move(printer));
    return m_printers.back().get();
}

bool CPrinterList::Select(std::string_view printerName) {
    m_strLastError.clear();
    CLMPrinter* chosen = printerName.empty() ? nullptr : FindOrAddNoted(printerName);
    if (chosen == nullptr) {
        const std::string fault = m_strLastError;
        if (!Refresh() || m_printers.empty()) {
            if (m_strLastError.empty()) {
                m_strLastError = fault;
            }
            return false;
        }
        chosen = m_printers.front().get();
    }
    m_strSelectedName = chosen->GetPrinterName();
    m_dwSelectedProductId = chosen->GetProductId().value_or(0);
    return true;
}

int ListPrintersByModel(CPrinterList& list, PrinterRefList& models) {
    list.Refresh();
    // No cap on distinct ids: every model present is reported.
    std::set<std::uint32_t> seen;
    int appended = 0;
    for (const auto& printer : list.m_printers) {
        if (seen.insert(printer->GetProductId().value_or(0)).second) {
            models.push_back(printer.get());
            ++appended;
        }
    }
    return appended;
}

int ListReachablePrinters(const CPrinterList& list, PrinterRefList& reachable) {
    std::lock_guard lock(g_driverLock);
    const platform::DescriptionSnapshot sameDescriptions;
    platform::Spooler& spooler = platform::DefaultSpooler();
    std::vector<platform::PrinterInfo> queues;
    if (spooler.EnumPrinters(kReachableEnumFlags, "", 5, queues) != platform::SpoolerResult::Ok) {
        queues.clear();
    }
    std::map<std::string, QueueVerdict> verdicts;
    for (const auto& queue : queues)
        verdicts.emplace(queue.printerName, QueueUsability(spooler, queue));
    int appended = 0;
    for (const auto& printer : list.m_printers) {
        const std::string& name = printer->GetPrinterName();
        const auto found = verdicts.find(name);
        const QueueVerdict why = found != verdicts.end() ? found->second : QueueVerdict::NotListed;
        if (why == QueueVerdict::Kept) {
            reachable.push_back(printer.get());
            ++appended;
            platform::DebugTraceOnce("printer \"%s\": usable now", name.c_str());
        } else if (found != verdicts.end()) {
            platform::DebugTraceOnce("printer \"%s\": not usable now: %s", name.c_str(),
                                     QueueVerdictCode(why));
        }
    }
    return appended;
}

}  // namespace sendora
