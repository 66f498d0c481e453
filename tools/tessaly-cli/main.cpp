// tessaly-cli: the printer commands of Tessaly from a shell, for people who service printers.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "commands.h"
#include "exit_status.h"

int main(int argc, char** argv) {
    using namespace tessalycli;
    std::string error;
    const auto options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "tessaly-cli: %s\n\n%s", error.c_str(), kCliUsage);
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(kCliUsage, stdout);
        return kExitOk;
    }
    if (options->version) {
        std::fputs("tessaly-cli (Lumetta Sendora) " SENDORA_VERSION "\n", stdout);
        return kExitOk;
    }
    return RunCommand(*options);
}
