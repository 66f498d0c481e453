// The system tick counter: monotonic milliseconds, taken modulo 2^32 so it wraps like the
// counter the time-outs were designed around (callers subtract with unsigned arithmetic).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of CLOCK_MONOTONIC modulo 2^32, or what the test source gives. Thread-safe.
std::uint32_t GetTickCount32();

// A replacement source for tests (a fake clock); nullptr restores the real clock. The source
// is a plain function so it can be swapped atomically while other threads read the clock.
using TickSource = std::uint32_t (*)();
void SetTickSourceForTesting(TickSource source);

}  // namespace platform
