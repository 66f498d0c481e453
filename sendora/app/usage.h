// The informational options: `--help` prints the usage, `--version` the program and its
// version. Both answer before anything else happens (no root check, no lock, no display), so
// they work everywhere, including in a package's post-install check.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sendora {

// The usage text, every form of the command line and every exit status.
std::string UsageText();

// "sendora (Lumetta Sendora) VERSION".
std::string VersionText();

// When `args` (program name first) ask for --help or --version, writes the answer to `out` and
// returns the exit status (0); otherwise nothing. The option counts anywhere on the command
// line except where the command line expects a package path: the argument right after a
// leading "/trn" or after "--transfer" is that path, whatever it looks like, and so is
// everything after "--".
std::optional<int> AnswerInformationalOption(const std::vector<std::string>& args,
                                             std::ostream& out);

}  // namespace sendora
