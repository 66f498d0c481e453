// Process-wide state of the library: whether a printer was opened, the name it was opened
// with, and the port table and tick counter every command goes through.
#ifndef TESSALY_LIBRARY_STATE_H
#define TESSALY_LIBRARY_STATE_H

#include <cstddef>
#include <cstdint>

#include "tessaly/navrelio.h"

namespace tessaly {

// 259 characters and the terminating zero.
inline constexpr std::size_t kPrinterNameCapacity = 260;

// True once TRInitPrinter has succeeded; stays true until the process ends.
bool IsInitialized();
void MarkInitialized();

// The name last given to TRInitPrinter (empty before the first call).
const char* PrinterName();
// Stores name; false (and nothing stored) when it is null or longer than 259 bytes.
bool StorePrinterName(const char* name);

// The port every command goes through.
const NavrelioPortOps& Port();
// Installs the port table; the shared library installs the Navrelio functions when it is
// loaded. nullptr installs a port that fails every operation.
void InstallPortOps(const NavrelioPortOps* ops);

// The system's 32-bit millisecond tick counter (or a test's); wraps every 49.7 days.
std::uint32_t Ticks();

}  // namespace tessaly

#endif
