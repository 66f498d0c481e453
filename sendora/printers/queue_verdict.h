// Why a spooler queue is, or is not, a printer the program serves: the one set of reasons the
// printer list, the usable-printer check, --plan, the message of no usable printer and the
// debug trace all give.
#pragma once

#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace sendora {

enum class QueueVerdict {
    Kept,                 // a printer of the family, usable now
    Hidden,               // the hidden attribute
    Offline,              // stopped or offline
    ExcludedName,         // its name begins with another maker's prefix
    CannotOpen,           // the spooler cannot open it or read its record
    DriverNotRegistered,  // its driver is not a registered driver of the family
    NotListed,            // registered, but its entry could not be made (driver information
                          // unreadable, or the list was never filled)
    MonitorHoldsPort,     // no bidirectional support, and its driver has a language monitor
    NotRawPort,           // its port cannot carry the printers' own protocol
};

// A stable name for scripts ("hidden", "not-raw-port", ...).
const char* QueueVerdictCode(QueueVerdict verdict);

// The reason in the current language, naming the queue's driver or port where it matters;
// empty for Kept.
std::string QueueVerdictText(QueueVerdict verdict, const platform::PrinterInfo& queue);

// Whether the port library can speak the printers' protocol over the port `port` names:
// socket://, usb://, usblp:, unix: and file:// can; ipp, ipps, http, https, dnssd, lpd and
// any other scheme cannot (a spooler's own protocol, or a name the port library does not know).
bool IsRawPort(std::string_view port);

}  // namespace sendora
