// Built into libtessaly.so only: puts the Navrelio port library behind the port table when
// the library is loaded. The protocol core never names Navrelio, so tests can link it alone.
#include "tessaly/library_state.h"
#include "tessaly/navrelio.h"

namespace {

constexpr NavrelioPortOps kNavrelioPort{NavrelioOpen,  NavrelioWrite,         NavrelioRead,
                                        NavrelioReset, NavrelioBeginTransfer, NavrelioEndTransfer};

// Runs when the library is loaded; the library starts uninitialised until TRInitPrinter.
[[maybe_unused]] const bool g_portInstalled = (tessaly::InstallPortOps(&kNavrelioPort), true);

}  // namespace
