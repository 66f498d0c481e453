/*
 * Supplies the tick count, from a replacement function when one is stored, else from the steady
 * clock.
 */
#include "platform/tick.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<TickSource> g_source{nullptr};
}

std::uint32_t GetTickCount32() {
    if (TickSource source = g_source.load(std::memory_order_acquire)) return source();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits: 4294967301 ms gives 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void SetTickSourceForTesting(TickSource source) {
    g_source.store(source, std::memory_order_release);
}

}  // namespace platform
