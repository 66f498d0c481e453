// A job's listing of its printers' queues, kept so that serving them asks the spooler nothing.
//
// A run lists the queues after unpacking and plans from that listing; each printer's connection
// then reads its queue's record, DEVMODE and papers and opens its port. Asked afresh, that is
// a few requests per printer to a CUPS server that answers one request at a time, and in every
// worker process of a run serving printers side by side. A ListedQueue holds what the spooler
// answered about one queue at the listing; while a ListedQueuesScope lives, the process's
// spooler answers those reads from it.
//
// What is not a read goes to the spooler as before: SetPrinter (after which the queue is asked
// afresh, so the process sees its own change), DocumentProperties with an input DEVMODE,
// EnumPrinters, and every queue the scope does not hold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"

namespace platform {

struct ListedPaper {
    std::uint16_t number = 0;
    std::int32_t width = 0;   // tenths of a millimetre
    std::int32_t length = 0;  // tenths of a millimetre
    std::string name;
};

struct ListedQueue {
    PrinterInfo record;                      // GetPrinter level 2; printerName is the queue's
    std::optional<std::string> monitorName;  // GetPrinterDriver level 3
    std::int32_t devModeSize = -1;           // DocumentProperties mode 0
    std::vector<std::uint8_t> devMode;       // DocumentProperties DM_OUT_BUFFER; empty: -1
    std::int32_t fields = -1;                // DeviceCapabilities DC_FIELDS
    std::vector<ListedPaper> papers;         // DC_PAPERS, DC_PAPERSIZE and DC_PAPERNAMES
    bool papersFail = false;                 // those answered -1
};

// The most papers a listed queue keeps; a queue claiming more is not listed.
inline constexpr int kMaxListedPapers = 4096;

// What `spooler` answers now about the queue `queueName` (inside a DescriptionSnapshot: what
// the listing of that snapshot answered). None when the queue cannot be opened, its records
// cannot be read, or it claims more papers than kMaxListedPapers: such a queue is asked
// afresh when served.
std::optional<ListedQueue> ListQueue(Spooler& spooler, std::string_view queueName);

// While one lives, DefaultSpooler() answers the reads of `queues` from them, in the whole
// process; when it ends, the spooler it found is the default again. Scopes nest. Make and end
// one on the thread that uses the spooler, while no other thread does.
class ListedQueuesScope {
  public:
    explicit ListedQueuesScope(std::vector<ListedQueue> queues);
    ~ListedQueuesScope();
    ListedQueuesScope(const ListedQueuesScope&) = delete;
    ListedQueuesScope& operator=(const ListedQueuesScope&) = delete;

  private:
    std::unique_ptr<Spooler> m_spooler;
    Spooler* m_previous = nullptr;
};

// The port of the queue `printerName` (its exact name) that the living scope holds, asking no
// one; none outside a scope and for a queue it does not hold (or no longer holds).
std::optional<std::string> ListedPortName(std::string_view printerName);

// While one lives on a thread, DefaultSpooler() on that thread answers as if no scope lived:
// for a question the listing cannot answer truthfully (does the queue whose listed port did
// not open still exist, and where does it print now?).
class SpoolerAfresh {
  public:
    SpoolerAfresh();
    ~SpoolerAfresh();
    SpoolerAfresh(const SpoolerAfresh&) = delete;
    SpoolerAfresh& operator=(const SpoolerAfresh&) = delete;

  private:
    bool m_previous;
};

namespace detail {
// The listing layer DefaultSpooler() answers through (nullptr: none); returns the one before.
Spooler* ExchangeListedLayer(Spooler* layer);
Spooler* ListedLayer();
}  // namespace detail

}  // namespace platform
