// What one run shares across the process: the cancel request and what is left of the CUPS
// time budget. The program and the libraries it loads (the port library resolves a printer's
// port through the spooler itself) use one copy of the platform layer, so a signal seen by
// the program also ends the port library's wait on the server, and every exchange draws on
// the same budget.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace platform::detail {

struct RunState {
    std::atomic<bool> cancelRequested{false};
    std::mutex cupsBudgetMutex;
    std::chrono::steady_clock::duration cupsBudgetLeft{};
};

RunState& ProcessRunState();

}  // namespace platform::detail
