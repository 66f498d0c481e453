// The command line's transfer switches: "--transfer PACKAGE" (the same run as "/trn PACKAGE"),
// "--plan", "--json" and "--parallel N", wherever they stand.
#pragma once

#include <string>
#include <vector>

#include "sendora/job/transfer_options.h"

namespace sendora {

class CCmdLineInfo;

// The most printers "--parallel" serves at once.
inline constexpr unsigned kMaxParallelPrinters = 64;

// Reads the switches of `args` (program name first) into info.m_transfer. "--transfer
// PACKAGE" makes the run the unattended one: it sets m_strOption to "/trn" and
// m_strFileName to PACKAGE; a "--transfer" without one, and a "--parallel" whose value is
// missing or not a number in 1..kMaxParallelPrinters, are noted in info.m_transfer.error.
void ParseTransferOptions(const std::vector<std::string>& args, CCmdLineInfo& info);

}  // namespace sendora
