// The WOW64 flag: whether the program runs as a 32-bit program on a 64-bit system, which is
// what makes the printer code look a driver up a second time in the 64-bit registry view.
// On Linux the program is always native, so the flag is false unless a test sets it.
#pragma once

namespace platform {

// Process-wide; safe to call from any thread.
bool IsWow64();

// Lets tests exercise the 64-bit-view fallback. Process-wide; tests reset it to false.
void SetWow64ForTesting(bool wow64);

}  // namespace platform
