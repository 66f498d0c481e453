// The command line as start-up reads it.
//
// The classic parser strips a leading '/' or '-' from each argument and marks it as a flag; the
// first plain argument becomes m_strFileName. Meeting the flag "trn" (any case) makes the second
// process argument the package path and keeps the first, exactly as typed, in m_strOption. The
// run-mode test then looks at both, so only "/trn PATH" in first position starts the unattended
// run (see IsUnattendedRun in run_mode.h). ParseCommandLine (command_line.h) feeds it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sendora/job/transfer_options.h"

namespace sendora {

class CCmdLineInfo {
  public:
    // `args` are the process arguments, the program name first (argv[0..argc-1]).
    explicit CCmdLineInfo(std::vector<std::string> args);

    // One argument, its leading '/' or '-' already stripped when `bFlag` is true.
    void ParseParam(const char* pszParam, bool bFlag, bool bLast);

    std::string m_strFileName;   // the first plain argument, or the /trn path
    std::string m_strOption;     // the first argument as typed, kept when "trn" is met
    TransferOptions m_transfer;  // --plan, --json, --parallel (see transfer_options.h)

  private:
    std::vector<std::string> m_args;
};

}  // namespace sendora
