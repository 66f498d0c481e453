#include "sendora/common/wait_cursor.h"

#include <utility>

namespace sendora {
namespace {

WaitCursorHandler g_handler;
// Printer work runs on the user-interface thread only, so plain depth counting suffices.
int g_depth = 0;

}  // namespace

void SetWaitCursorHandler(WaitCursorHandler handler) {
    g_handler = std::move(handler);
}

CWaitCursor::CWaitCursor() {
    if (g_depth++ == 0 && g_handler) {
        g_handler(true);
    }
}

CWaitCursor::~CWaitCursor() {
    if (--g_depth == 0 && g_handler) {
        g_handler(false);
    }
}

}  // namespace sendora
