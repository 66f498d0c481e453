// The busy cursor that slow printer work shows. The core has no user interface, so the front
// end installs a handler (the Qt dialogs set an override cursor); without one nothing shows.
#pragma once

#include <functional>

namespace sendora {

// Called with true when slow work begins and false when it ends; never nested in pairs
// (inner scopes do not call it). Installed once at start-up, before any printer work.
using WaitCursorHandler = std::function<void(bool busy)>;
void SetWaitCursorHandler(WaitCursorHandler handler);

// Shows the wait cursor for its lifetime (the application's BeginWaitCursor/EndWaitCursor).
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace sendora
