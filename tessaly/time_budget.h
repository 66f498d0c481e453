// Time-out arithmetic on the 32-bit millisecond tick counter. Differences are taken modulo
// 2^32, so a counter that wraps during a command does no harm.
#ifndef TESSALY_TIME_BUDGET_H
#define TESSALY_TIME_BUDGET_H

#include <cstdint>

namespace tessaly {

// Milliseconds since start, modulo 2^32.
std::uint32_t Elapsed(std::uint32_t start, std::uint32_t now);

// start + timeout - now as a signed 32-bit count: the time left of a budget of timeout ms
// that began at start; 0 or less means the budget is gone.
std::int32_t TimeLeft(std::uint32_t start, std::uint32_t timeout, std::uint32_t now);

// The budget tests of the file transfers compare the time elapsed since the start tick with
// a time left that was computed earlier. They compare the values as numbers: a time left of
// 0 or less is always exceeded.
bool ElapsedExceeds(std::uint32_t elapsed, std::int32_t left);  // elapsed > left
bool ElapsedReaches(std::uint32_t elapsed, std::int32_t left);  // elapsed >= left

// A read's own time-out cut to what is left of the caller's budget of timeout ms that began
// at start, so that no read runs past it; 0 when nothing is left.
std::uint32_t WithinBudget(std::uint32_t readMs, std::uint32_t start, std::uint32_t timeout,
                           std::uint32_t now);

// A read that returned 0 with no byte before its own time-out had run out did not time out:
// the port failed (a lost connection fails at once), and waiting on would only wait out the
// caller's whole budget. readStart is the tick taken just before the read.
bool ReadFailedEarly(int result, std::uint32_t got, std::uint32_t readStart, std::uint32_t now,
                     std::uint32_t timeoutMs);

}  // namespace tessaly

#endif
