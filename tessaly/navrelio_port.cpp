// Built into libtessaly.so only: puts the Navrelio port library behind the port table when
// the library is loaded. The protocol core never names Navrelio, so tests can link it alone.
#include "navrelio/navrelio.h"
#include "platform/debug_trace.h"
#include "tessaly/library_state.h"

namespace {

// The caller only learns that the port did not open; the debug trace says why.
int OpenAndTrace(const char* printerName, void* passThrough) {
    const int opened = NavrelioOpen(printerName, passThrough);
    if (opened == 0) {
        platform::DebugTrace("the port of \"%s\" did not open: %s",
                             printerName != nullptr ? printerName : "", NavrelioLastError());
    }
    return opened;
}

constexpr NavrelioPortOps kNavrelioPort{OpenAndTrace,  NavrelioWrite,         NavrelioRead,
                                        NavrelioReset, NavrelioBeginTransfer, NavrelioEndTransfer};

// Runs when the library is loaded; the library starts uninitialised until TRInitPrinter.
[[maybe_unused]] const bool g_portInstalled =
    (tessaly::InstallPortOps(&kNavrelioPort), tessaly::InstallPortClose(NavrelioClose), true);

}  // namespace
