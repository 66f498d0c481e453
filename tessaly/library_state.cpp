/*
 * Keeps the opened flag, the printer name and the choice of port in plain globals behind small
 * functions. Commands reach the port through detail::g_activePort, which follows the installed
 * table until a test's table takes its place. Until a table is installed it points at one whose
 * operations all fail, so it is never null.
 */
#include "tessaly/library_state.h"

#include <time.h>

#include <cstring>
#include <functional>
#include <utility>

#include "platform/tick.h"
#include "tessaly/testing_hooks.h"

namespace tessaly {
namespace {

// A port that is not there: every operation fails, nothing moves.
int NoOpen(const char*, void*) {
    return 0;
}
int NoWrite(const void*, std::uint32_t, std::uint32_t* written, std::uint32_t) {
    if (written != nullptr) *written = 0;
    return 0;
}
int NoRead(void*, std::uint32_t, std::uint32_t* read, std::uint32_t) {
    if (read != nullptr) *read = 0;
    return 0;
}
int NoReset() {
    return 0;
}
int NoBegin(const char*, std::uint32_t, std::uint32_t) {
    return 0;
}
int NoEnd() {
    return 0;
}

constexpr NavrelioPortOps kNoPort{NoOpen, NoWrite, NoRead, NoReset, NoBegin, NoEnd};

// The library has no lock: callers serialise commands (see tessaly.h).
bool g_initialized = false;
char g_printerName[kPrinterNameCapacity] = {};
const NavrelioPortOps* g_installedPort = &kNoPort;
const NavrelioPortOps* g_testPort = nullptr;
int (*g_portClose)() = nullptr;

// Built on first use, so it does not depend on the order in which source files initialise their
// globals.
std::function<std::uint32_t()>& TestTicks() {
    static std::function<std::uint32_t()> ticks;
    return ticks;
}

}  // namespace

bool IsInitialized() {
    return g_initialized;
}

void MarkInitialized() {
    g_initialized = true;
}

void MarkUninitialized() {
    g_initialized = false;
}

const char* PrinterName() {
    return g_printerName;
}

bool StorePrinterName(const char* name) {
    if (name == nullptr) return false;
    // The scan stops at 260 bytes, so an overlong name is not read further: length 259 fits with
    // its terminator, 260 is refused and the old name stays.
    const std::size_t length = ::strnlen(name, kPrinterNameCapacity);
    if (length >= kPrinterNameCapacity) return false;
    std::memcpy(g_printerName, name, length);
    std::memset(g_printerName + length, 0, kPrinterNameCapacity - length);
    return true;
}

// While a test's port is in place the new table is only remembered, and calls keep going to the
// test's port.
void InstallPortOps(const NavrelioPortOps* ops) {
    g_installedPort = ops != nullptr ? ops : &kNoPort;
    if (g_testPort == nullptr) detail::g_activePort = g_installedPort;
}

void InstallPortClose(int (*close)()) {
    g_portClose = close;
}

void ClosePort() {
    // A test's port has no connection of its own to let go.
    if (g_portClose != nullptr && g_testPort == nullptr) g_portClose();
}

namespace detail {

// Constant-initialised, so an install run by another file's load-time initialiser is not
// overwritten later.
const NavrelioPortOps* g_activePort = &kNoPort;
bool g_testTicks = false;

std::uint32_t TestTicksNow() {
    return TestTicks()();
}

std::uint32_t FallbackTicks() {
    return platform::GetTickCount32();
}

}  // namespace detail

// A null ops selects the failing port; it does not bring back the installed one.
void SetPortOpsForTesting(const NavrelioPortOps* ops) {
    g_testPort = ops != nullptr ? ops : &kNoPort;
    detail::g_activePort = g_testPort;
}

void SetTickSourceForTesting(std::function<std::uint32_t()> ticks) {
    // Tested before the move, which leaves ticks unspecified; an empty function returns Ticks() to
    // the system clock.
    detail::g_testTicks = static_cast<bool>(ticks);
    TestTicks() = std::move(ticks);
}

// Port tables, the close function and the tick source stay as they are.
void ResetStateForTesting() {
    g_initialized = false;
    std::memset(g_printerName, 0, sizeof g_printerName);
}

}  // namespace tessaly
