// The process-wide list of the family's printers.
//
// Entries are created and owned by the list, kept in insertion order and never removed while
// the program runs, so pointers handed out stay valid until the list is destroyed. Each
// printer name is opened once: later calls return the existing entry.
//
// Locking: ListReachablePrinters takes the driver lock (sendora/common/driver_lock.h) itself;
// callers of Refresh, FindOrAdd, Select and ListPrintersByModel hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/printers/queue_verdict.h"

namespace sendora {

// A caller's list of entries; it does not own them.
using PrinterRefList = std::vector<CLMPrinter*>;

class CPrinterList {
  public:
    CPrinterList() = default;
    ~CPrinterList();
    CPrinterList(const CPrinterList&) = delete;
    CPrinterList& operator=(const CPrinterList&) = delete;

    // Adds an entry for every qualifying queue not yet listed (a visible queue of a registered
    // family driver, outside the excluded prefixes; a driver with special-tape support also
    // gets the queue's special-tape entry right after it). True when at least one qualifying
    // queue was found or added in this call.
    bool Refresh();

    // The entry named exactly `printerName` (case-sensitive); else a new entry opened for the
    // name and appended; nullptr when Open fails.
    CLMPrinter* FindOrAdd(std::string_view printerName);

    // Chooses the entry of that name, else (empty name, or no such openable queue) the first
    // entry after a Refresh. False when nothing can be chosen. An entry whose information is
    // not loaded is chosen with product id 0.
    bool Select(std::string_view printerName);

    // The entries in insertion order.
    const std::vector<std::unique_ptr<CLMPrinter>>& Printers() const { return m_printers; }

    // The fault of the system's description (spooler or registry) that the last Refresh,
    // FindOrAdd or Select met, "" when none; a missing queue or registration is no fault.
    const std::string& LastError() const { return m_strLastError; }

    std::vector<std::unique_ptr<CLMPrinter>> m_printers;
    std::string m_strSelectedName;
    std::uint32_t m_dwSelectedProductId = 0;

  private:
    CLMPrinter* FindOrAddNoted(std::string_view printerName);
    // A new entry opened for the name and appended; nullptr when Open fails.
    CLMPrinter* AddNoted(std::string_view printerName);

    std::string m_strLastError;
};

// Refreshes the list and appends to `models` the first entry of every distinct product id,
// in list order; returns how many it appended. An entry whose information is not loaded
// counts as product id 0. The program's one list is made by main() and passed down (through
// the PrinterConnection built on it); nothing looks it up.
int ListPrintersByModel(CPrinterList& list, PrinterRefList& models);

// Appends to `reachable` every listed entry whose queue is present and usable now (not hidden
// or offline; bidirectional, or unopenable, or its driver has no language monitor); returns
// how many it appended. Does not refresh. Takes the driver lock.
int ListReachablePrinters(const CPrinterList& list, PrinterRefList& reachable);

// Whether Refresh lists the queue (Kept), or why not: hidden, an excluded name, unopenable,
// or its driver not registered. Asks the spooler and the registry as Refresh does.
QueueVerdict QueueListVerdict(const platform::PrinterInfo& queue);

// Whether ListReachablePrinters counts the queue as usable now (Kept), or why not: hidden,
// stopped or offline, or a language monitor holding its port.
QueueVerdict QueueUsability(platform::Spooler& spooler, const platform::PrinterInfo& queue);

}  // namespace sendora
