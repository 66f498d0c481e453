// Connecting the driver to a printer, and the status probe every transfer run begins with.
//
// All of these run on the user-interface thread under g_driverLock (ConnectPrinter and
// OpenTargetPrinter take it themselves; the probe's caller holds it).
#pragma once

#include <string>
#include <string_view>

#include "sendora/common/user_interface.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/printers/printer_list.h"

namespace sendora {

// Time-outs of the short driver commands, in milliseconds.
inline constexpr unsigned kCmdInitTimeoutMs = 1000;
inline constexpr unsigned kGetStatusTimeoutMs = 1000;

// The fixed text shown when the driver library cannot be bound; %s is its file name.
inline constexpr const char* kDriverNotFoundFormat = "Error: Not Found %s.";

// The current printer: closed and opened again on the printer of every successful connection
// (its Open repairs the queue's default paper). Nothing reads its data.
extern CLMPrinterEx g_currentPrinter;

// The connectable printers the last connection listed: the first printer of each model.
extern PrinterRefList g_connectablePrinters;

// Binds the driver (showing "Error: Not Found libtessaly.so." with the error icon through
// `ui` when that fails), lists the printers by model, and opens `printerName` through the
// driver; an empty name means the profile's default printer ("DefLmPrn" of section
// "Settings"), else the first printer listed. Sends the initialise command once the printer
// is open (its result only recorded). True when a printer was opened.
bool ConnectPrinter(UserInterface& ui, std::string printerName);

// Selects `printerName` in the printer list (an empty name, or one that cannot be opened,
// selects the first entry), opens it through TRInitPrinter and records it as the connected
// printer (g_wConnectedProductId, g_currentPrinter). False when nothing can be selected or the
// driver refuses; the previously connected printer then stays in place.
bool OpenTargetPrinter(std::string_view printerName);

// Initialise and status commands, then checks the reply: 0x81, length 0x20, maker 0x56 and
// the connected product id. Keeps a non-zero window size in g_printerWindowSize. The caller
// holds g_driverLock. Shows nothing.
bool ProbePrinterStatus();

// The profile's default printer ("DefLmPrn" of section "Settings" under the application's
// key in HKEY_CURRENT_USER); empty when unset or unreadable.
std::string ReadDefaultPrinterName();

}  // namespace sendora
