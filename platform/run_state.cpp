#include "platform/run_state.h"

#include <dlfcn.h>

#include "platform/cups_budget.h"

extern "C" __attribute__((visibility("default"))) platform::detail::RunState*
SendoraPlatformRunState() {
    static platform::detail::RunState state{
        false, {}, std::chrono::milliseconds(platform::detail::kCupsRunBudgetMs)};
    return &state;
}

namespace platform::detail {

RunState& ProcessRunState() {
    static RunState* const state = [] {
        using Entry = RunState* (*)();
        // The program's entry when it exports one, else this copy's own.
        if (void* found = ::dlsym(RTLD_DEFAULT, "SendoraPlatformRunState")) {
            return reinterpret_cast<Entry>(found)();
        }
        return SendoraPlatformRunState();
    }();
    return *state;
}

}  // namespace platform::detail
