// The commands of tessaly-cli. Each opens the printer, does its work through Tessaly, tells
// the person what happened and returns the exit status.
#ifndef TESSALY_CLI_COMMANDS_H
#define TESSALY_CLI_COMMANDS_H

#include "cli_options.h"

namespace tessalycli {

int RunCommand(const CliOptions& options);

}  // namespace tessalycli

#endif
