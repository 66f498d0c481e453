/*
 * Charges each draw's lifetime to one remainder in the shared run state: construction turns what
 * is left into a deadline, and destruction subtracts the elapsed time, both under the same mutex.
 */
#include "platform/cups_budget.h"

#include <algorithm>
#include <mutex>

#include "platform/run_state.h"

namespace platform::detail {

using Clock = std::chrono::steady_clock;

CupsBudgetDraw::CupsBudgetDraw() : m_start(Clock::now()) {
    RunState& run = ProcessRunState();
    const std::lock_guard lock(run.cupsBudgetMutex);
    m_deadline = m_start + run.cupsBudgetLeft;
}

CupsBudgetDraw::~CupsBudgetDraw() {
    const Clock::duration taken = Clock::now() - m_start;
    RunState& run = ProcessRunState();
    const std::lock_guard lock(run.cupsBudgetMutex);
    // Clamped at zero: with 1000 ms left, a 1200 ms exchange leaves 0, so the next draw's deadline
    // equals its start.
    run.cupsBudgetLeft = std::max(Clock::duration::zero(), run.cupsBudgetLeft - taken);
}

void ResetCupsRunBudgetForTesting() {
    RunState& run = ProcessRunState();
    const std::lock_guard lock(run.cupsBudgetMutex);
    run.cupsBudgetLeft = std::chrono::milliseconds(kCupsRunBudgetMs);
}

}  // namespace platform::detail
