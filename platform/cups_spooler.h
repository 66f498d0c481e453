// The CUPS back end of the spooler: the queues of the CUPS server that every CUPS client of
// this user would reach (CUPS_SERVER, client.conf, else the local socket), read through the
// CUPS client library.
//
// How a CUPS queue appears through the spooler interface:
//
// | Spooler                        | CUPS                                                       |
// |--------------------------------|------------------------------------------------------------|
// | printer name                   | queue name (printer-name)                                  |
// | port name                      | device URI (device-uri); a remote queue: its printer URI  |
// | driver name                    | make and model (printer-make-and-model): the PPD's        |
// |                                | NickName, or what a driverless queue reports               |
// | server name, connection        | none for the machine's own queues (local socket, loopback |
// |                                | server); the server's host for a remote or shared queue    |
// |                                | and for every queue of a server on another machine         |
// | PRINTER_ATTRIBUTE_WORK_OFFLINE | the queue is stopped (printer-state 5, cupsdisable)        |
// | PRINTER_ATTRIBUTE_ENABLE_BIDI  | never; language monitor: never, so queues count usable     |
// | papers (DC_PAPERS, DC_PAPER-   | media-supported: PWG media names, their sizes from the CUPS|
// | SIZE, DC_PAPERNAMES)           | media table; names: the standard name (A4) or the name    |
// |                                | part of a self-describing name (62x100mm); numbers stable  |
// |                                | between runs (cups_media.h)                                |
// | default DEVMODE                | media and orientation-requested from the user's lpoptions,|
// |                                | else media-default and orientation-requested-default;      |
// |                                | private part (16 bytes) from the user's own hive           |
// | SetPrinter (level 2)           | media and orientation-requested into the user's lpoptions;|
// |                                | the private part into HKCU\Printers\CupsDevModes          |
// | DC_FIELDS                      | orientation, paper number, size and form name              |
// | GetPrinterDriverDirectory      | <system root>/drivers, as the described spooler           |
//
// Cost: EnumPrinters asks the server once (one CUPS-Get-Printers request holding every
// attribute above; a level-5 list asks without the media lists) and keeps the answer; the
// other calls answer from the latest answer and ask for a queue that answer does not hold
// alone (Get-Printer-Attributes). All exchanges of a run together wait at most
// kCupsRunBudgetMs (cups_budget.h), and each ends early when the run is cancelled; an answer
// larger than kMaxCupsAnswerBytes (cups_exchange.h) is refused.
//
// Writes never go to the server and never need root: they stay in the user's own files, and
// a write that cannot be made is a SpoolerResult (IoError), never a crash.
#pragma once

#include <memory>
#include <string>

#include "platform/spooler.h"

namespace platform {

std::unique_ptr<Spooler> OpenCupsSpooler();

// Tests only: the server named `where` ("HOST:PORT" as CUPS_SERVER names it) counts as one on
// another machine, so a second private cupsd on loopback can stand for a remote server; an
// empty name ends that.
void SetRemoteCupsServerForTesting(std::string where);

}  // namespace platform
