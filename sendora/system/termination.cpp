/*
 * Turns the three termination signals into one process-wide cancel request and tells the live
 * subscribers about it. Watch reads signals from a signalfd and calls RequestTermination, which
 * sets the platform's cancel flag and then runs the registered callbacks. One mutex guards both
 * the callback list and the change of the flag, so callbacks run with it held and must not create
 * or destroy a subscription.
 */
#include "sendora/system/termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/run_cancel.h"

namespace sendora {
namespace {

std::mutex g_subscribersMutex;
std::vector<std::function<void()>*> g_callbacks;

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

// The request itself lives in the platform, whose waits on a server must see it too.
bool TerminationRequested() {
    return platform::RunCancelRequested();
}

void RequestTermination() {
    std::lock_guard<std::mutex> guard(g_subscribersMutex);
    if (platform::RequestRunCancel()) {
        return;  // a second signal changes nothing: the run is ending already
    }
    for (std::function<void()>* callback : g_callbacks) {
        (*callback)();
    }
}

void ResetTerminationRequest() {
    platform::ResetRunCancel();
}

bool WaitUnlessTerminated(std::chrono::milliseconds wait) {
    std::mutex mutex;
    std::condition_variable woken;
    bool terminated = false;
    const TerminationSubscription onRequest([&] {
        std::lock_guard lock(mutex);
        terminated = true;
        woken.notify_all();
    });
    // Locked only after subscribing, because the constructor may run the callback at once on this
    // thread and the callback takes this mutex. Being declared last, the lock is also released
    // before the subscription's destructor waits for a running callback.
    std::unique_lock lock(mutex);
    woken.wait_for(lock, wait, [&] { return terminated; });
    return !terminated;
}

TerminationSubscription::TerminationSubscription(std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest)) {
    // Held across the check and the registration, so a request from another thread cannot fall
    // between them and be missed.
    std::lock_guard<std::mutex> guard(g_subscribersMutex);
    if (platform::RunCancelRequested()) {
        m_onRequest();
    }
    g_callbacks.push_back(&m_onRequest);
}

TerminationSubscription::~TerminationSubscription() {
    // Waits for callbacks running on another thread, so m_onRequest is not destroyed during its
    // call.
    std::lock_guard<std::mutex> guard(g_subscribersMutex);
    g_callbacks.erase(std::remove(g_callbacks.begin(), g_callbacks.end(), &m_onRequest),
                      g_callbacks.end());
}

TerminationSignals::TerminationSignals() {
    const sigset_t set = TerminationSet();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    m_signals.Reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    int wake[2] = {-1, -1};
    if (!m_signals.Valid() || ::pipe2(wake, O_CLOEXEC) != 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        m_signals.Reset();
        return;
    }
    m_wakeRead.Reset(wake[0]);
    m_wakeWrite.Reset(wake[1]);
    m_thread = std::thread([this] { Watch(); });
}

TerminationSignals::~TerminationSignals() {
    if (!m_thread.joinable()) {
        return;
    }
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite.Get(), &wake, 1);
    m_thread.join();
    // The signals stay blocked: one that comes while the program returns its status must not
    // turn a reported result into a kill.
}

void TerminationSignals::Watch() {
    for (;;) {
        pollfd fds[2] = {{m_signals.Get(), POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        signalfd_siginfo info{};
        // Reads until the queue is empty. The descriptor is non-blocking, so the last read fails
        // instead of hanging, and the loop returns to poll, where the wake pipe can end it.
        while (::read(m_signals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            RequestTermination();
        }
    }
}

}  // namespace sendora
