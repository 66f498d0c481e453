/*
 * Builds the state on first use, once per process, with the full budget.
 */
#include "platform/run_state.h"

#include "platform/cups_budget.h"

namespace platform::detail {

RunState& ProcessRunState() {
    static RunState state{false, {}, std::chrono::milliseconds(kCupsRunBudgetMs)};
    return state;
}

}  // namespace platform::detail
