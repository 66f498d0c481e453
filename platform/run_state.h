// What one run shares across the process: the cancel request and what is left of the CUPS
// time budget. The platform layer is linked into the program and, each a hidden copy, into
// the libraries it loads (the port library resolves a printer's port through the spooler
// itself), so each copy finds the state through the program's exported entry
// SendoraPlatformRunState: a signal seen by the program then also ends the port library's
// wait on the server, and its exchanges draw on the same budget. Where no program exports it
// (a test, a tool), the copy keeps its own.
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

extern "C" platform::detail::RunState* SendoraPlatformRunState();
