#include "sendora/app/usage.h"

#include "sendora/app/cmd_line_info.h"

#ifndef SENDORA_VERSION
#error "SENDORA_VERSION must be defined by the build (the project's version)"
#endif

namespace sendora {
namespace {

constexpr const char* kUsage =
    R"(Usage: sendora [PACKAGE]
       sendora /trn PACKAGE [--plan] [--json] [--parallel N]
       sendora --transfer PACKAGE [--plan] [--json] [--parallel N]
       sendora --help | --version

Sends a Transfer Package (.vpk) to the Lumetta label printers installed on this computer.

Without arguments the main transfer dialog opens; when exactly one package lies beside the
program, the simple dialog for that package opens instead.

  PACKAGE             open the main dialog with PACKAGE in its path field; nothing is sent
                      until Transfer is pressed
  /trn PACKAGE        transfer PACKAGE without a dialog (the switch must come first; its
                      letters in any case); messages go to standard error
  --transfer PACKAGE  the same run as /trn PACKAGE
  --plan              with a transfer: unpack and list what each printer would receive, the
                      files no printer matches and the queues left out; send nothing
  --json              with a transfer or --plan: one JSON document on standard output
  --parallel N        with a transfer: serve up to N printers at once
  --help              print this text and exit
  --version           print the program's version and exit

Exit status of a transfer (/trn, --transfer):
  0   success                         6   delivered to some printers but not all
  1   no usable printer               7   transfer failed
  2   cancelled (also SIGINT,         8   no display for a dialog
      SIGTERM, SIGHUP)                9   the instance lock cannot be made
  3   package not found               10  another transfer is running
  4   package cannot be unpacked      11  refused to run as root
  5   not a package                   12  signature missing or not trusted
A dialog run exits 0, or 8, 9 or 11 as above.

Environment: SENDORA_SYSTEM_ROOT (the system root), SENDORA_SPOOLER (cups or described),
SENDORA_DEBUG=1 (trace to standard error), LANG (English or Japanese texts).
)";

bool IsPackageSwitch(const std::string& arg) {
    return EqualsNoCase(arg, "/trn") || EqualsNoCase(arg, "-trn") || arg == "--transfer";
}

}  // namespace

std::string UsageText() {
    return kUsage;
}

std::string VersionText() {
    return std::string("sendora (Lumetta Sendora) ") + SENDORA_VERSION + "\n";
}

std::optional<int> AnswerInformationalOption(const std::vector<std::string>& args,
                                             std::ostream& out) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            break;
        }
        if (IsPackageSwitch(arg)) {
            ++i;  // the package path, whatever it looks like
            continue;
        }
        if (arg == "--help") {
            out << UsageText();
            out.flush();
            return 0;
        }
        if (arg == "--version") {
            out << VersionText();
            out.flush();
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace sendora
