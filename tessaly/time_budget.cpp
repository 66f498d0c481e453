/*
 * Pure arithmetic on tick values that the caller passes in; nothing here reads the clock or keeps
 * state.
 */
#include "tessaly/time_budget.h"

namespace tessaly {

// Unsigned subtraction survives the wrap: start 0xFFFFFFF0 and now 0x10 give 32.
std::uint32_t Elapsed(std::uint32_t start, std::uint32_t now) {
    return now - start;
}

std::int32_t TimeLeft(std::uint32_t start, std::uint32_t timeout, std::uint32_t now) {
    // Modular sum, then read as two's complement (well defined since C++20).
    return static_cast<std::int32_t>(start + timeout - now);
}

// Both sides are widened first, because a direct comparison would convert a left of -1 to
// 4294967295 and a spent budget would look endless.
bool ElapsedExceeds(std::uint32_t elapsed, std::int32_t left) {
    return static_cast<std::int64_t>(elapsed) > static_cast<std::int64_t>(left);
}

bool ElapsedReaches(std::uint32_t elapsed, std::int32_t left) {
    return static_cast<std::int64_t>(elapsed) >= static_cast<std::int64_t>(left);
}

std::uint32_t WithinBudget(std::uint32_t readMs, std::uint32_t start, std::uint32_t timeout,
                           std::uint32_t now) {
    const std::int32_t left = TimeLeft(start, timeout, now);
    if (left <= 0) return 0;
    return readMs < static_cast<std::uint32_t>(left) ? readMs : static_cast<std::uint32_t>(left);
}

bool ReadFailedEarly(int result, std::uint32_t got, std::uint32_t readStart, std::uint32_t now,
                     std::uint32_t timeoutMs) {
    return result == 0 && got == 0 && Elapsed(readStart, now) < timeoutMs;
}

}  // namespace tessaly
