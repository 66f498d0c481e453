// The command line of tessaly-cli.
#ifndef TESSALY_CLI_CLI_OPTIONS_H
#define TESSALY_CLI_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessalycli {

struct CliOptions {
    std::string command;
    std::string printer;
    std::vector<std::string> operands;  // what follows the printer
    std::optional<uint32_t> timeoutMs;
    // The largest file `get` takes in: a printer's list is not trusted with memory.
    uint32_t maxBytes = 1u << 30;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;  // --version: print it and end
};

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string* error);

extern const char* const kCliUsage;

}  // namespace tessalycli

#endif
