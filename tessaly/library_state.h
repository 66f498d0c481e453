// Process-wide state of the library: whether a printer was opened, the name it was opened
// with, and the port table and tick counter every command goes through.
#ifndef TESSALY_LIBRARY_STATE_H
#define TESSALY_LIBRARY_STATE_H

#include <time.h>

#include <cstddef>
#include <cstdint>

#include "navrelio/navrelio.h"

namespace tessaly {

// 259 characters and the terminating zero.
inline constexpr std::size_t kPrinterNameCapacity = 260;

// True while the printer of the last TRInitPrinter is open: a failed open ends it, so no
// command meant for that printer goes out on the port of the one before.
bool IsInitialized();
void MarkInitialized();
// After TRClosePrinter: no printer is opened.
void MarkUninitialized();

// The name last given to TRInitPrinter (empty before the first call).
const char* PrinterName();
// Stores name; false (and nothing stored) when it is null or longer than 259 bytes.
bool StorePrinterName(const char* name);

namespace detail {
// The port in use: the installed one, or a test's. Read for every port call, so inline.
extern const NavrelioPortOps* g_activePort;
// Set while a test's tick source is in place.
extern bool g_testTicks;
std::uint32_t TestTicksNow();
std::uint32_t FallbackTicks();
}  // namespace detail

// The port every command goes through.
inline const NavrelioPortOps& Port() {
    return *detail::g_activePort;
}
// Installs the port table; the shared library installs the Navrelio functions when it is
// loaded. nullptr installs a port that fails every operation.
void InstallPortOps(const NavrelioPortOps* ops);
// Installs what lets the port go (NavrelioClose in the shared library); none: nothing to do.
void InstallPortClose(int (*close)());
// Lets the port go through the installed close, if any.
void ClosePort();

// The system's 32-bit millisecond tick counter (or a test's); wraps every 49.7 days.
// The send looks at the clock for every chunk: the coarse clock (a tick of a few ms, as the
// counter the time-outs were made for) costs a fraction of the precise one.
inline std::uint32_t Ticks() {
    if (detail::g_testTicks) return detail::TestTicksNow();
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return detail::FallbackTicks();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace tessaly

#endif
