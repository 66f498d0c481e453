// The command line, read once, before anything else happens.
//
// The classic switch keeps its own rules (CCmdLineInfo): "/trn" or "-trn", in any case, sets
// m_strOption and m_strFileName from the first two arguments, so only "/trn PATH" in first
// place starts the unattended run, and the argument after a leading switch is its path,
// whatever it looks like. Everything else is read as Linux programs read their options
// (getopt_long): long options, also as "--opt=value" and unambiguously shortened; "-h" for the
// help; "--" ends the options. An option it does not know, a value missing or not allowed,
// and a transfer option without a transfer are usage errors.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sendora/app/cmd_line_info.h"

namespace sendora {

// The most printers "--parallel" serves at once.
inline constexpr unsigned kMaxParallelPrinters = 64;
// The most retries "--retry" gives a printer, and the longest "--retry-wait" and "--deadline".
inline constexpr unsigned kMaxRetries = 100;
inline constexpr double kMaxRetryWaitSeconds = 3600;
inline constexpr double kMaxDeadlineSeconds = 7 * 24 * 3600;
// The largest "--max-failures": beyond any site's count of printers.
inline constexpr unsigned kMaxFailuresLimit = 100000;

enum class CommandRequest {
    Run,         // start up and run the mode the command line and the packages choose
    Help,        // --help, -h: print the usage
    Version,     // --version
    UsageError,  // print usageError in one line and end with kExitUsage
};

struct CommandLine {
    explicit CommandLine(std::vector<std::string> args)
        : programName(args.empty() ? std::string() : args.front()), info(std::move(args)) {}

    CommandRequest request = CommandRequest::Run;
    std::string usageError;             // without the program's name
    std::string programName;            // argv[0]
    CCmdLineInfo info;                  // the classic fields and the transfer options
    bool classicSwitch = false;         // "/trn" or "-trn" somewhere
    bool transferSwitch = false;        // "--transfer PACKAGE"
    std::vector<std::string> operands;  // plain arguments in order, a leading switch's path not

    // A run without a dialog: "/trn PATH" in first place, or "--transfer PACKAGE".
    bool IsUnattended() const;
    // The package of "sendora PACKAGE" (the one plain argument, no switch), made absolute
    // against the current directory; empty for every other command line. Such a run opens the
    // main dialog with the path in its field.
    std::string PlainPackagePath() const;
    // --plan or --json: the caller waits for something to read.
    bool AsksForAReport() const { return info.m_transfer.plan || info.m_transfer.json; }
};

// `args`: the process arguments, program name first. Uses getopt_long's process-wide state:
// call it from one thread at a time (start-up calls it once, before any thread).
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace sendora
