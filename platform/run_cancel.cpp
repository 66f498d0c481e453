#include "platform/run_cancel.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_cancelRequested{false};

}  // namespace

bool RunCancelRequested() {
    return g_cancelRequested.load();
}

bool RequestRunCancel() {
    return g_cancelRequested.exchange(true);
}

void ResetRunCancel() {
    g_cancelRequested.store(false);
}

}  // namespace platform
