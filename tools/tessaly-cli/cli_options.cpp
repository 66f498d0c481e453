#include "cli_options.h"

#include <charconv>

namespace tessalycli {

const char* const kCliUsage =
    "usage: tessaly-cli [options] COMMAND PRINTER [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  status PRINTER             show the printer's status reply\n"
    "  send PRINTER FILE...       send printer files (header and data, as in a package)\n"
    "  list PRINTER               list the files stored on the printer\n"
    "  get PRINTER SLOT OUTFILE   fetch the stored file in SLOT into OUTFILE\n"
    "  delete PRINTER SLOT        delete the stored file in SLOT\n"
    "  mode PRINTER               switch the printer's mode (mode change)\n"
    "  restart PRINTER            restart the printer\n"
    "\n"
    "Options:\n"
    "  --timeout MS   time budget of each command (defaults: status 1000; mode, restart,\n"
    "                 list and delete 5000; send and get 1200000)\n"
    "  --force        send files made for another model; overwrite OUTFILE\n"
    "  --max-bytes N  largest file get takes in (1073741824); a printer that lists a\n"
    "                 larger one is refused before anything is allocated\n"
    "  --quiet        no progress display\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n"
    "\n"
    "PRINTER is the name of a print queue; its port comes from the spooler of the system\n"
    "root ($SENDORA_SYSTEM_ROOT, else /etc/lumetta-sendora).\n"
    "\n"
    "Exit status: 0 done; 1 the port could not be opened; 3 writing failed; 4 the reply was\n"
    "missing or short; 5 out of time; 7 the printer refused; 8 cancelled; 9 the reply is not\n"
    "from a printer of the family; 10 no file in that slot; 11 the printer lists a file larger\n"
    "than --max-bytes; 64 bad command line; 65 not a printer file that can be sent; 66 a file\n"
    "cannot be read; 73 OUTFILE cannot be written.\n";

namespace {

// A command added here takes no operands until OperandCount gets a line for it, and kCliUsage has
// to list it as well.
constexpr const char* kCommands[] = {"status", "send", "list", "get", "delete", "mode", "restart"};

// How many operands after the printer each command takes: minimum and maximum.
std::pair<size_t, size_t> OperandCount(const std::string& command) {
    // The complement of zero is the largest size_t, so send has no practical upper limit.
    if (command == "send") return {1, ~size_t{0}};
    if (command == "get") return {2, 2};
    if (command == "delete") return {1, 1};
    return {0, 0};
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    CliOptions options;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--timeout" || arg == "--max-bytes") {
            const bool timeout = arg == "--timeout";
            if (i + 1 >= args.size()) {
                *error = arg + (timeout ? " needs a number of milliseconds" : " needs a number");
                return std::nullopt;
            }
            const std::string& text = args[++i];
            uint32_t value = 0;
            const auto [end, status] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
                (!timeout && value == 0)) {
                *error = (timeout ? "bad time-out: " : "bad byte count: ") + text;
                return std::nullopt;
            }
            if (timeout) {
                options.timeoutMs = value;
            } else {
                options.maxBytes = value;
            }
        } else {
            *error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    if (options.help || options.version) return options;
    if (words.size() < 2) {
        *error = words.empty() ? "no command given" : "no printer given";
        return std::nullopt;
    }
    options.command = words[0];
    options.printer = words[1];
    options.operands.assign(words.begin() + 2, words.end());
    bool known = false;
    for (const char* command : kCommands) known = known || options.command == command;
    if (!known) {
        *error = "unknown command: " + options.command;
        return std::nullopt;
    }
    const auto [least, most] = OperandCount(options.command);
    if (options.operands.size() < least || options.operands.size() > most) {
        *error = "wrong number of arguments for " + options.command;
        return std::nullopt;
    }
    return options;
}

}  // namespace tessalycli
