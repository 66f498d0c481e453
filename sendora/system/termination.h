// SIGINT, SIGTERM and SIGHUP end a run the way Cancel does, never by killing the process
// mid-file: the temporary folder must go and the printer must see the transfer ended.
//
// TerminationSignals blocks the three signals in the thread that makes it (main(), before any
// other thread exists, so every later thread inherits the mask) and watches them on a thread
// of its own through a signalfd: no code runs in a signal handler. A signal sets the
// process-wide request and calls every live TerminationSubscription on the watching thread;
// subscribers only flip an atomic or queue a call to their own thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace sendora {

class TerminationSignals {
  public:
    TerminationSignals();
    ~TerminationSignals();  // stops watching; the signals stay blocked until the process ends
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the signals could not be watched (they then keep their default action).
    bool Watching() const { return m_thread.joinable(); }

  private:
    void Watch();

    platform::UniqueFd m_signals;
    platform::UniqueFd m_wakeRead;
    platform::UniqueFd m_wakeWrite;
    std::thread m_thread;
};

// True once a termination signal arrived (or RequestTermination was called).
bool TerminationRequested();

// What a watched signal does: sets the request and calls every subscriber. Also for tests.
void RequestTermination();

// Waits `wait` on the calling thread, or less when termination is requested meanwhile (or
// was already): true when the whole wait passed.
bool WaitUnlessTerminated(std::chrono::milliseconds wait);

// Test hook: forgets an earlier request.
void ResetTerminationRequest();

// Calls `onRequest` once when termination is requested while the subscription lives, or at
// once from the constructor when it was requested already. The call comes from the watching
// thread (or the requesting one); it must not block. No call is made or running after the
// destructor returns.
class TerminationSubscription {
  public:
    explicit TerminationSubscription(std::function<void()> onRequest);
    ~TerminationSubscription();
    TerminationSubscription(const TerminationSubscription&) = delete;
    TerminationSubscription& operator=(const TerminationSubscription&) = delete;

  private:
    std::function<void()> m_onRequest;
};

}  // namespace sendora
