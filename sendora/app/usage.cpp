/*
 * Builds the help and version texts and answers a command line that asks for either. The help
 * joins two fixed blocks with the exit status list between them; that list is generated from
 * ExitStatusTable() at each call, so a status added there appears without an edit here. The option
 * descriptions are plain literals and have to be changed by hand along with the parser.
 */
#include "sendora/app/usage.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "sendora/app/exit_status.h"

#ifndef SENDORA_VERSION
#error "SENDORA_VERSION must be defined by the build (the project's version)"
#endif

namespace sendora {
namespace {

// A raw literal, so its line breaks and indentation are printed as they stand. The empty line at
// its end separates it from the "Exit status:" heading.
constexpr const char* kForms =
    R"(Usage: sendora [PACKAGE]
       sendora /trn PACKAGE [--plan] [--json] [--parallel N] [--retry N]
                    [--retry-wait SECONDS] [--deadline SECONDS] [--only-failed REPORT]
                    [--max-failures N]
       sendora --transfer PACKAGE [the same options]
       sendora -h | --help | --version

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
  --retry N           give each printer up to N more attempts after a failure that can pass
                      (not reached, connection lost, time-out; not a refused file); each
                      resumes at the first file the printer did not acknowledge
  --retry-wait SECONDS
                      the wait before the first retry (default 1, e.g. 0.2), doubled for
                      each one after it, with jitter
  --deadline SECONDS  no printer, retry or wait goes beyond SECONDS after the transfer began
                      (printers left are not tried: the run ends as cancelled)
  --only-failed REPORT
                      send only to the printers that an earlier --json REPORT of this
                      package lists as not delivered, only the files they did not get
  --max-failures N    once N printers have failed (after their retries), start no other;
                      those left are not tried and the run ends with status 13
  -h, --help          print this text and exit
  --version           print the program's version and exit

A value may also be joined to its option with '=' (--parallel=4), and a long option may
be shortened while it stays unambiguous; -- ends the options. An unknown option, a value
that is missing or bad, and a transfer option without a transfer are usage errors (64).

)";

// The literal opens with a line break, which leaves a blank line after the exit status list.
constexpr const char* kEnvironment =
    R"(
Environment: SENDORA_SYSTEM_ROOT (the system root), SENDORA_SPOOLER (cups or described),
SENDORA_DEBUG=1 (trace to standard error), LANG (English or Japanese texts).
)";

// Walks the table once, writing a line per entry and collecting the statuses marked for dialog
// runs, which the closing sentence then lists.
std::string ExitStatusSection() {
    std::ostringstream text;
    text << "Exit status:\n";
    std::vector<int> dialog;
    for (const ExitStatusEntry& entry : ExitStatusTable()) {
        // Two spaces, the number padded to four columns and the terminator take 7 bytes: 64
        // becomes "  64  ". A five-digit status would just fit; snprintf would cut a longer one.
        char code[8];
        std::snprintf(code, sizeof code, "  %-4d", entry.status);
        text << code << entry.meaning << "\n";
        if (entry.dialogRun) dialog.push_back(entry.status);
    }
    text << "A transfer (/trn, --transfer) may end with any of them;\na dialog run with ";
    for (std::size_t i = 0; i < dialog.size(); ++i) {
        // The first number gets no separator, the last " or ", those between ", ": 0, 2 and 8
        // would read "0, 2 or 8". Testing i == 0 first keeps a single entry free of " or ".
        text << (i == 0 ? "" : i + 1 == dialog.size() ? " or " : ", ") << dialog[i];
    }
    text << ".\n";
    return text.str();
}

}  // namespace

std::string UsageText() {
    return kForms + ExitStatusSection() + kEnvironment;
}

std::string VersionText() {
    return std::string("sendora (Lumetta Sendora) ") + SENDORA_VERSION + "\n";
}

// The switch has no default: a new CommandRequest needs its own case, or it would reach the final
// return and end the run with status 0 and nothing written.
std::optional<int> AnswerInformationalOption(const CommandLine& commandLine, std::ostream& out) {
    switch (commandLine.request) {
        case CommandRequest::Help:
            out << UsageText();
            break;
        case CommandRequest::Version:
            out << VersionText();
            break;
        // A usage error is not answered here: the empty result sends InitInstance on to its own
        // test, which prints the message and returns kExitUsage.
        case CommandRequest::Run:
        case CommandRequest::UsageError:
            return std::nullopt;
    }
    out.flush();
    return 0;
}

}  // namespace sendora
