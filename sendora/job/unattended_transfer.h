// The unattended transfer ("/trn PACKAGE", "--transfer PACKAGE") as the command line asks
// for it: the transfer itself, or with --plan only what it would do; with --json one JSON
// document on standard output. Messages stay on the user interface (standard error).
#pragma once

#include <string>

#include "sendora/common/user_interface.h"
#include "sendora/job/transfer_options.h"

namespace sendora {

// An --only-failed report that cannot be used or is of another package: the command line
// asked for something that cannot be, as for a usage error (sysexits' EX_USAGE).
inline constexpr int kExitReportRefused = 64;

class EarlyUnpack;
class PrinterConnection;

// Runs the transfer on `connection`, reports its result with the simple dialog's message and
// returns the process exit status (UnattendedExitStatus). With options.onlyFailed, only what
// that report says was not delivered is sent; a report that cannot be used or is of another
// package sends nothing and gives kExitReportRefused. `early`: the package unpacked ahead, if
// any.
int RunUnattendedTransfer(PrinterConnection& connection, UserInterface& ui,
                          const std::string& packagePath, const TransferOptions& options,
                          EarlyUnpack* early = nullptr);

// Start-up found no usable printer (and said so): a --plan still lists every queue with the
// reason it was left out, and --json still writes its document, so a script learns why.
// Writes nothing for a plain transfer.
void ReportWithoutUsablePrinter(PrinterConnection& connection, UserInterface& ui,
                                const std::string& packagePath, const TransferOptions& options,
                                EarlyUnpack* early = nullptr);

}  // namespace sendora
