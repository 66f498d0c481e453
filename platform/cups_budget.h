// The time one run may spend waiting on the CUPS server. Every exchange of the run draws on
// one budget (the queue lists of start-up and the queue the port library opens for the job
// alike), so a server that answers slowly, or never, holds a run up for kCupsRunBudgetMs in
// all, not for that much per request.
#pragma once

#include <chrono>

namespace platform::detail {

inline constexpr int kCupsRunBudgetMs = 3500;

// One exchange's draw: its deadline is now plus what the run has left; the time it took is
// taken off the budget when it ends. Exchanges running at once are each charged their own
// time, so the budget errs on the short side.
class CupsBudgetDraw {
  public:
    CupsBudgetDraw();
    ~CupsBudgetDraw();
    CupsBudgetDraw(const CupsBudgetDraw&) = delete;
    CupsBudgetDraw& operator=(const CupsBudgetDraw&) = delete;

    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }
    // True when nothing was left: the exchange must not start.
    bool Spent() const { return m_deadline <= m_start; }

  private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_deadline;
};

// Tests only: gives the process a whole budget again.
void ResetCupsRunBudgetForTesting();

}  // namespace platform::detail
