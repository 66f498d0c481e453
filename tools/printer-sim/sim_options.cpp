/*
 * Turns the command line into a SimOptions in one left-to-right pass, starting from the defaults
 * in the structs and overwriting a field for each option met. Flags are matched first. Any other
 * name has to be in a table of value-taking options before its value is fetched and handed to the
 * branch that checks and stores it. Numbers go through one range-checked parser, so a value is
 * either stored whole or refused. The first mistake ends the pass with a message and no options.
 */
#include "sim_options.h"

#include <charconv>
#include <string_view>

namespace printersim {

// The defaults and ranges here are plain text: changing a default in the option structs or a limit
// in ParseSimOptions leaves this text as it was, so edit both together.
const char* const kSimUsage =
    "usage: lumetta-printer-sim [options]\n"
    "Plays one printer of the Lumetta family on a TCP port.\n"
    "\n"
    "  --listen HOST:PORT      address to listen on (default 127.0.0.1:9100; port 0: any free)\n"
    "  --port-file FILE        write the port listened on to FILE once listening\n"
    "  --product-id N          product id of the printer model (default 1)\n"
    "  --window N              data bytes granted per window (default 16384)\n"
    "  --capacity N            files the printer holds, 1..255 (default 64)\n"
    "  --max-file-bytes N      largest file accepted (default 1073741824)\n"
    "  --accept-any-model      take files made for other models too\n"
    "  --store DIR             keep stored files as DIR/NNN.vx3 (header and data as received)\n"
    "  --transcript FILE       write a transcript of the wire to FILE\n"
    "  --link-bps N            emulate a link of N bits per second\n"
    "  --settle-ms N           quiet time that completes or drops a partial piece (default 300)\n"
    "  --one-connection        serve one connection at a time: the next waits until it ends\n"
    "  -h, --help              this text\n"
    "  --version               the program's version\n"
    "faults (each strikes once unless --fault-times or --repeat-faults):\n"
    "  --fault KIND@STEP       KIND: refuse, stall, zero-window, short, garble, drop\n"
    "                          STEP: status, mode, delete, list, header, window:N, final,\n"
    "                                receive-header, receive-window:N, restart\n"
    "  --refuse-value V        ackFlag of a refusal (default 0; never 1)\n"
    "  --stall-ms N            a stall holds the reply back N ms (default: never sent)\n"
    "  --drop-after-bytes N    close the connection after N bytes arrived\n"
    "  --offline               report offline and refuse every request\n"
    "  --repeat-faults         faults strike every time their step comes\n"
    "  --fault-times K         each fault (and --drop-after-bytes) strikes its first K times\n"
    "  --list-claims-bytes N   every file list entry claims N bytes of data and size\n";

namespace {

// Each option that takes a value needs an entry here and a branch in ParseSimOptions. With only
// the branch it is reported as unknown; with only the entry its value is consumed and silently
// dropped.
constexpr std::string_view kValueOptions[] = {
    "--listen",
    "--port-file",
    "--store",
    "--transcript",
    "--product-id",
    "--window",
    "--capacity",
    "--max-file-bytes",
    "--link-bps",
    "--settle-ms",
    "--fault",
    "--refuse-value",
    "--stall-ms",
    "--drop-after-bytes",
    "--list-claims-bytes",
    "--fault-times",
};

bool TakesValue(std::string_view name) {
    for (const auto option : kValueOptions) {
        if (option == name) return true;
    }
    return false;
}

// Reads an unsigned decimal or 0x number and accepts it only within minimum..maximum, both
// included. On failure *value keeps what it had, so a default survives.
template <typename T>
bool ParseNumber(std::string_view text, T minimum, T maximum, T* value) {
    int base = 10;
    // from_chars does not take a 0x prefix itself, so it is cut off here: "0x10" becomes "10" in
    // base 16, giving 16. A bare "0x" stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long parsed = 0;
    const auto [end, status] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // from_chars stops quietly at the first character it can't use, so "12k" would pass as 12
    // without the check on end. Signs and leading spaces fail too.
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return false;
    // The range is checked on the wide number, before the cast: 65537 cast to uint16_t first would
    // become 1 and look valid.
    if (parsed < static_cast<unsigned long long>(minimum) ||
        parsed > static_cast<unsigned long long>(maximum)) {
        return false;
    }
    *value = static_cast<T>(parsed);
    return true;
}

bool ParseListen(std::string_view text, SimOptions* options) {
    std::string_view host;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:9100" has "]:" at
    // 4, which gives host "::1" and port "9100".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon splits, so whatever precedes it, further colons included, is the host.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) return false;
    // The host is stored before the port is checked, so a false return can leave options half
    // changed; the caller then discards them.
    options->listenHost = std::string(host);
    return ParseNumber<uint16_t>(port, 0, 65535, &options->listenPort);
}

}  // namespace

// A repeated option overrides its earlier value, except --fault, which adds to the list.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    SimOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Moves i onto the value, so the loop's own ++i then steps past it. The next argument is
        // taken whatever it looks like: "--store --offline" names a folder "--offline". The
        // reference name still points at the option, which keeps error messages right.
        const auto value = [&](std::string_view* out) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        const auto bad = [&](std::string_view text) {
            *error = "bad value for " + name + ": " + std::string(text);
            return std::nullopt;
        };
        std::string_view text;
        // Help and version don't end the pass: a mistake further on still makes the whole parse
        // fail.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--offline") {
            options.printer.offline = true;
        } else if (name == "--one-connection") {
            options.oneConnection = true;
        } else if (name == "--repeat-faults") {
            options.printer.repeatFaults = true;
        } else if (name == "--accept-any-model") {
            options.printer.acceptAnyModel = true;
        } else if (!TakesValue(name)) {
            *error = "unknown option: " + name;
            return std::nullopt;
        } else if (!value(&text)) {
            // value() has run as a condition of this chain, so the branches below find text
            // filled. It is a view into args, hence the std::string copies.
            return std::nullopt;
        } else if (name == "--listen") {
            if (!ParseListen(text, &options)) return bad(text);
        } else if (name == "--port-file") {
            options.portFile = std::string(text);
        } else if (name == "--store") {
            options.storeFolder = std::string(text);
        } else if (name == "--transcript") {
            options.transcriptFile = std::string(text);
        } else if (name == "--product-id") {
            if (!ParseNumber<uint16_t>(text, 0, 0xFFFF, &options.printer.productId)) {
                return bad(text);
            }
        } else if (name == "--window") {
            if (!ParseNumber<uint32_t>(text, 1, 0xFFFFFFFF, &options.printer.window)) {
                return bad(text);
            }
        } else if (name == "--capacity") {
            // The limit of 255 keeps a slot number within the uint8_t that a transfer holds it in.
            if (!ParseNumber<size_t>(text, 1, 255, &options.printer.capacity)) return bad(text);
        } else if (name == "--max-file-bytes") {
            // The field is 64 bits wide, but the limit is the largest 32-bit number: 4294967296 is
            // refused.
            if (!ParseNumber<uint64_t>(text, 0, 0xFFFFFFFF, &options.printer.maxFileBytes)) {
                return bad(text);
            }
        } else if (name == "--link-bps") {
            // Parsed into a local because linkBitsPerSecond is an optional and stays empty unless
            // the option is given. The minimum of 8 bits is one byte per second.
            uint64_t bps = 0;
            if (!ParseNumber<uint64_t>(text, 8, 1ull << 40, &bps)) return bad(text);
            options.linkBitsPerSecond = bps;
        } else if (name == "--settle-ms") {
            if (!ParseNumber<uint32_t>(text, 1, 60000, &options.printer.settleMs)) {
                return bad(text);
            }
        } else if (name == "--fault") {
            // ParseFault gets error directly, so its own message is kept instead of the one from
            // bad().
            const auto fault = ParseFault(text, error);
            if (!fault) return std::nullopt;
            options.faults.push_back(*fault);
        } else if (name == "--refuse-value") {
            uint8_t refuse = 0;
            // 1 lies inside the byte range and needs its own test, since a refusal's ackFlag is
            // never 1.
            if (!ParseNumber<uint8_t>(text, 0, 255, &refuse) || refuse == 1) return bad(text);
            options.printer.refuseValue = refuse;
        } else if (name == "--stall-ms") {
            uint32_t stall = 0;
            if (!ParseNumber<uint32_t>(text, 0, 3600000, &stall)) return bad(text);
            options.printer.stallMs = stall;
        } else if (name == "--drop-after-bytes") {
            uint64_t drop = 0;
            if (!ParseNumber<uint64_t>(text, 1, ~0ull, &drop)) return bad(text);
            options.printer.dropAfterBytes = drop;
        } else if (name == "--fault-times") {
            if (!ParseNumber<uint32_t>(text, 1, 0xFFFFFFFF, &options.printer.faultTimes)) {
                return bad(text);
            }
        } else if (name == "--list-claims-bytes") {
            uint32_t claim = 0;
            if (!ParseNumber<uint32_t>(text, 0, 0xFFFFFFFF, &claim)) return bad(text);
            options.printer.listClaimBytes = claim;
        }
    }
    // Options are checked one by one, not against each other, and help or version also arrive here
    // as a success, so the caller has to look at those flags.
    return options;
}

}  // namespace printersim
