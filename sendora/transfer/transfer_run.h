// One transfer run: the printer files for the printer that was just connected, sent by a
// worker thread while the user interface shows the modal progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendora/common/user_interface.h"

namespace sendora {

// What a run returns; the same numbers as the job's results it stands for.
inline constexpr int kRunOk = 0;                  // every file was sent
inline constexpr int kRunPrinterUnreachable = 1;  // the status probe failed; nothing was sent
inline constexpr int kRunCancelled = 2;           // the person pressed Cancel
inline constexpr int kRunFailed = 7;              // a driver failure, or a file not sent

// Takes g_driverLock, probes the printer's status (twice, the first answer ignored), totals
// the files' data lengths and runs ui.RunProgress; the worker thread is started from its
// `started` callback and joined before this returns. A run in which any file was not sent
// never returns kRunOk: a file refused without a driver failure gives kRunFailed, and so does
// a progress that could not be shown.
int RunTransferWithProgress(UserInterface& ui, const std::vector<std::string>& files);

// The sum of the data lengths of the files that can be sent (usable, data length at least 1).
std::uint64_t TotalDataBytes(const std::vector<std::string>& files);

}  // namespace sendora
