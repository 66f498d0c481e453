/*
 * Reads, sets and clears one process-wide atomic flag; exchange returns the old value, so a
 * repeated request is recognised.
 */
#include "platform/run_cancel.h"

#include "platform/run_state.h"

namespace platform {

bool RunCancelRequested() {
    return detail::ProcessRunState().cancelRequested.load();
}

bool RequestRunCancel() {
    return detail::ProcessRunState().cancelRequested.exchange(true);
}

void ResetRunCancel() {
    detail::ProcessRunState().cancelRequested.store(false);
}

}  // namespace platform
