// lumetta-vpk: makes, inspects and verifies the transfer packages Sendora sends.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"

#ifndef SENDORA_VERSION
#error "SENDORA_VERSION must be defined by the build (the project's version)"
#endif

namespace {

// Printed on stdout for --help and on stderr after a usage error. It is a raw string, so its line
// breaks and spacing appear exactly as typed here.
constexpr const char* kUsage =
    R"(Usage: lumetta-vpk create [--store] OUT.vpk FILE.VX3...
       lumetta-vpk inspect [--json] PACKAGE.vpk
       lumetta-vpk verify [--key KEY.pub]... PACKAGE.vpk
       lumetta-vpk --help | --version

Makes, inspects and verifies Transfer Packages for Lumetta Sendora (see vpk(5)).

  create    write OUT.vpk with each FILE at the top level under its base name, in the order
            given; every FILE must be a printer file Sendora sends (header length 64..128,
            exactly its data after the header). Deflated unless --store; the same files
            always give the same bytes.
  inspect   list every member: whether it is a printer file and if not why, its model id,
            kind, header and data length, compression and whether its checksum holds;
            --json prints one JSON document (see docs/package-format.md)
  verify    check the whole package: every checksum and header, that Sendora can unpack it,
            and its signature PACKAGE.vpk.minisig when there is one (against the keys
            installed in trusted-keys.d and each --key), or when the keys installed here
            require one

Exit status:
  0   done; verify: everything holds       65  a FILE is not a printer file Sendora sends,
  1   verify: something does not hold          or PACKAGE is not a zip archive
  64  usage error                           66  a file cannot be opened or read
                                            73  the package cannot be written

Environment: SENDORA_SYSTEM_ROOT (the system root whose trusted-keys.d verify reads).
)";

// Returns the exit status so that main can report and leave in one statement.
int Usage(const std::string& error) {
    std::fprintf(stderr, "lumetta-vpk: %s\n\n%s", error.c_str(), kUsage);
    return vpktool::kExitUsage;
}

// Splits the arguments after the command into options and operands; "--" ends the options.
struct Parsed {
    // In the order given, which matters for create: the first is the output, the rest are the
    // inputs.
    std::vector<std::string> operands;
    bool store = false;
    bool json = false;
    // One path for each --key, which may be repeated.
    std::vector<std::string> keys;
};

// An option is known only together with its own command, so "inspect --store" ends in the
// unknown-option branch. Options may also stand after operands. On false, `error` holds the text
// for Usage, and `parsed` may be partly filled.
bool Parse(const std::string& command, const std::vector<std::string>& args, Parsed& parsed,
           std::string& error) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" is swallowed; a later one is an operand. After it, a file named
        // "-x.VX3" can be given.
        if (options && arg == "--") {
            options = false;
        } else if (options && command == "create" && arg == "--store") {
            parsed.store = true;
        } else if (options && command == "inspect" && arg == "--json") {
            parsed.json = true;
        } else if (options && command == "verify" && arg == "--key") {
            // Checked before the index moves on, as args[++i] would otherwise read past the end.
            if (i + 1 == args.size()) {
                error = "--key needs a public key file";
                return false;
            }
            // Takes the next argument whatever it looks like, even one that starts with a dash,
            // and steps over it so that it does not also become an operand.
            parsed.keys.push_back(args[++i]);
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option for " + command + ": " + arg;
            return false;
        } else {
            parsed.operands.push_back(arg);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vpktool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("a command is needed");
    const std::string& command = args[0];
    // Recognised only as the first argument: "create --help" is refused by Parse as an unknown
    // option.
    if (command == "--help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("lumetta-vpk (Lumetta Sendora) %s\n", SENDORA_VERSION);
        return kExitOk;
    }
    // Past this test the command is one of three, which lets the last line of main call
    // VerifyPackage without testing again.
    if (command != "create" && command != "inspect" && command != "verify") {
        return Usage("unknown command: " + command);
    }
    Parsed parsed;
    std::string error;
    // Hands over a copy without the command word, so Parse sees only options and operands.
    if (!Parse(command, {args.begin() + 1, args.end()}, parsed, error)) return Usage(error);

    if (command == "create") {
        // With fewer than two operands there would be no input, and the package would come out
        // empty.
        if (parsed.operands.size() < 2) return Usage("create needs OUT.vpk and at least one FILE");
        CreateRequest request;
        request.output = parsed.operands[0];
        request.files.assign(parsed.operands.begin() + 1, parsed.operands.end());
        request.store = parsed.store;
        return CreatePackage(request, std::cout);
    }
    // Inspect and verify share this check: two packages in one call are a usage error, not handled
    // in turn.
    if (parsed.operands.size() != 1) return Usage(command + " needs exactly one PACKAGE");
    if (command == "inspect") return InspectPackage(parsed.operands[0], parsed.json, std::cout);
    return VerifyPackage(parsed.operands[0], parsed.keys, std::cout);
}
