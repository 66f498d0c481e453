// The connection of the driver to a printer: the bound driver table, what the last driver
// calls left behind, and the status probe every transfer run begins with.
//
// One PrinterConnection is one conversation with the driver. Start-up and the dialogs use the
// program's connection, which main() makes on the program's printer list and passes down; a run
// serving printers side by side gives each printer a connection of its own. Everything is
// passed explicitly; nothing here is looked up.
//
// Threads: ConnectPrinter, ConnectListedPrinter and OpenTargetPrinter run on the user-interface
// thread and take g_driverLock; the probe's caller holds it. During a run the worker writes
// m_lastDriverResult and m_statusReply while the user-interface thread waits for it, and reads
// the window size and the product id. The numbers are atomics so either side may read them at any
// time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sendora/common/user_interface.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/printers/printer_list.h"
#include "sendora/transfer/driver_table.h"

namespace sendora {

// Time-outs of the short driver commands, in milliseconds.
inline constexpr unsigned kCmdInitTimeoutMs = 1000;
inline constexpr unsigned kGetStatusTimeoutMs = 1000;

// The fixed text shown when the driver library cannot be bound; %s is its file name.
inline constexpr const char* kDriverNotFoundFormat = "Error: Not Found %s.";

// m_openCause when the driver library could not be bound, so no port was even tried.
inline constexpr int kOpenCauseNoDriver = -1;

// Why the last status probe failed.
enum class ProbeFailure {
    None,        // it passed
    NoReply,     // the printer did not answer the initialise or status command in time
    BadReply,    // the answer is not a status reply
    OtherModel,  // a status reply of another model than the printer being served
};

class PrinterConnection {
  public:
    // Works on `printers` (which must outlive the connection); binds the driver from
    // kTransferDriverFileName unless a binder or another file name is given.
    explicit PrinterConnection(CPrinterList& printers);
    PrinterConnection(const PrinterConnection&) = delete;
    PrinterConnection& operator=(const PrinterConnection&) = delete;

    // Replaces the load-and-bind step (tests script the driver this way); nullptr restores it.
    void SetBinder(DriverBinder binder) { m_binder = std::move(binder); }
    // The library file the binding loads (kTransferDriverFileName unless changed).
    void SetDriverFileName(std::string fileName) { m_driverFileName = std::move(fileName); }
    const std::string& DriverFileName() const { return m_driverFileName; }

    // Binds the table afresh (through the binder when one is set).
    bool BindTransferDriver();

    const DriverTable& Driver() const { return m_driver; }
    CPrinterList& Printers() { return m_printers; }

    // The result code of the last driver call whose result is kept (TR_OK, TR_ERR_*).
    std::atomic<std::int32_t> m_lastDriverResult{0};
    // The last StatusReply copied out by the status probe or a file send.
    StatusReply m_statusReply{};
    // The last non-zero windowSize a status probe saw; 0 until then.
    std::atomic<std::uint32_t> m_printerWindowSize{0};
    // Bits 0 to 15 of the product id of the printer the driver last accepted.
    std::atomic<std::uint16_t> m_wConnectedProductId{0};
    // The 10-byte area handed to TRInitPrinter, zeroed before each call.
    std::uint8_t m_printerInitData[10] = {};
    // Number of printers (one per model) the last connection found.
    std::atomic<std::int32_t> m_printerCount{0};
    // Whether a run's progress enables Cancel; set per file and carried from run to run.
    std::atomic<bool> m_cancelAllowed{true};
    // Closed and opened again on the printer of every successful connection (its Open
    // repairs the queue's default paper). Nothing reads its data.
    CLMPrinterEx m_currentPrinter;
    // The connectable printers the last connection listed: the first printer of each model.
    PrinterRefList m_connectablePrinters;
    // The printer whose port the driver holds open; empty when none (a failed open lets the
    // one before go).
    std::string m_connectedPrinter;
    // Why the last open failed (NAVRELIO_CAUSE_*, or kOpenCauseNoDriver; NAVRELIO_CAUSE_NONE
    // (0) when it did not).
    int m_openCause = 0;
    // Why the last status probe failed. Written and read on the thread holding g_driverLock.
    ProbeFailure m_probeFailure = ProbeFailure::None;

  private:
    CPrinterList& m_printers;
    DriverTable m_driver;
    DriverBinder m_binder;
    std::string m_driverFileName = kTransferDriverFileName;
};

// Binds the driver (showing "Error: Not Found libtessaly.so." with the error icon through
// `ui` when that fails), lists the printers by model, and opens `printerName` through the
// driver; an empty name means the profile's default printer ("DefLmPrn" of section
// "Settings"), else the first printer listed. Sends the initialise command once the printer
// is open (its result only recorded). True when a printer was opened.
bool ConnectPrinter(PrinterConnection& connection, UserInterface& ui, std::string printerName);

// ConnectPrinter for a printer the job's listing already holds: binds the driver (with the same
// message when that fails), opens `printerName` and sends the initialise command, without
// listing the queues again. A job plans from its one listing after unpacking; a listing per
// printer served would choose nothing else (the name is given), but with a large spooler
// costs far more than the printer's own transfer.
bool ConnectListedPrinter(PrinterConnection& connection, UserInterface& ui,
                          std::string_view printerName);

// What ConnectPrinter does before it opens a printer, and nothing more: binds the driver
// (with the same message when that fails) and lists the printers by model. No printer's port
// is opened and nothing is sent (--plan). False when the driver cannot be bound.
bool ListPrintersUnopened(PrinterConnection& connection, UserInterface& ui);

// Selects `printerName` in the printer list (an empty name, or one that cannot be opened,
// selects the first entry), opens it through TRInitPrinter and records it as the connected
// printer (m_wConnectedProductId, m_currentPrinter, m_connectedPrinter). False when nothing can
// be selected or the driver refuses; then no printer is connected any more (m_openCause says
// why), so nothing meant for this printer reaches the one before.
bool OpenTargetPrinter(PrinterConnection& connection, std::string_view printerName);

// Lets the port of the connected printer go (TRClosePrinter), so the printer is free for
// another connection; the driver then has no printer opened. Takes g_driverLock. A driver
// without the entry keeps its port: nothing else can close it.
void ClosePrinterPort(PrinterConnection& connection);

// Initialise and status commands, then checks the reply: 0x81, length 0x20, maker 0x56 and
// the connected product id. Keeps a non-zero window size in m_printerWindowSize and the cause
// of a failure in m_probeFailure. The caller holds g_driverLock. Shows nothing.
bool ProbePrinterStatus(PrinterConnection& connection);

// The profile's default printer ("DefLmPrn" of section "Settings" under the application's
// key in HKEY_CURRENT_USER); empty when unset or unreadable.
std::string ReadDefaultPrinterName();

}  // namespace sendora
