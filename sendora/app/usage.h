// The informational options: `--help` (or `-h`) prints the usage, `--version` the program and
// its version. Both answer before anything else happens (no root check, no lock, no display), so
// they work everywhere, including in a package's post-install check.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "sendora/app/command_line.h"

namespace sendora {

// The usage text: every form of the command line and every exit status.
std::string UsageText();

// "sendora (Lumetta Sendora) VERSION".
std::string VersionText();

// When the command line asks for the help or the version, writes the answer to `out` and
// returns the exit status (0); otherwise nothing.
std::optional<int> AnswerInformationalOption(const CommandLine& commandLine, std::ostream& out);

}  // namespace sendora
