#include "platform/cups_budget.h"

#include <algorithm>
#include <mutex>

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_budgetMutex;
Clock::duration g_left = std::chrono::milliseconds(kCupsRunBudgetMs);

}  // namespace

CupsBudgetDraw::CupsBudgetDraw() : m_start(Clock::now()) {
    const std::lock_guard lock(g_budgetMutex);
    m_deadline = m_start + g_left;
}

CupsBudgetDraw::~CupsBudgetDraw() {
    const Clock::duration taken = Clock::now() - m_start;
    const std::lock_guard lock(g_budgetMutex);
    g_left = std::max(Clock::duration::zero(), g_left - taken);
}

void ResetCupsRunBudgetForTesting() {
    const std::lock_guard lock(g_budgetMutex);
    g_left = std::chrono::milliseconds(kCupsRunBudgetMs);
}

}  // namespace platform::detail
