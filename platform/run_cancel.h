// The run's cancel request, seen by everything that waits on the outside: the program's
// termination handling sets it (SIGINT, SIGTERM, SIGHUP), and the platform's waits on a
// server give up when it is set instead of running out their time.
#pragma once

namespace platform {

// True once the run is to end.
bool RunCancelRequested();

// Sets the request; true when it was set already.
bool RequestRunCancel();

// Tests only: forgets an earlier request.
void ResetRunCancel();

}  // namespace platform
