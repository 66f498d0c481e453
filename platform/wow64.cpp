/*
 * Holds one process-wide flag; relaxed order suffices because no other data is published through
 * it.
 */
#include "platform/wow64.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> g_wow64{false};
}

bool IsWow64() {
    return g_wow64.load(std::memory_order_relaxed);
}
void SetWow64ForTesting(bool wow64) {
    g_wow64.store(wow64, std::memory_order_relaxed);
}

}  // namespace platform
