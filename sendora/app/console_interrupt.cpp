/*
 * Turns SIGINT into a cancel request. A plain signal handler receives no object, so the
 * constructor publishes the target flag through file-level atomics, which OnInterrupt and
 * SetCancelEnabled share. That state serves one ConsoleInterrupt at a time.
 */
#include "sendora/app/console_interrupt.h"

namespace sendora {
namespace {

// Only lock-free atomics are touched from the handler.
std::atomic<std::atomic<bool>*> g_cancelTarget{nullptr};
std::atomic<bool> g_cancelEnabled{false};
std::atomic<bool> g_pressed{false};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int signalNumber) {
    if (g_pressed.exchange(true)) {
        // Pressed again: the person wants out now.
        std::signal(signalNumber, SIG_DFL);
        // SIGINT is blocked while its handler runs, so the raised signal takes effect once this
        // returns.
        std::raise(signalNumber);
        return;
    }
    if (g_cancelEnabled.load()) {
        if (std::atomic<bool>* target = g_cancelTarget.load()) {
            target->store(true);
        }
    }
}

}  // namespace

ConsoleInterrupt::ConsoleInterrupt(std::atomic<bool>& cancelRequested) {
    g_pressed.store(false);
    g_cancelEnabled.store(false);
    g_cancelTarget.store(&cancelRequested);
    // The shared state is reset first, because a press can arrive as soon as sigaction succeeds.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGINT, &action, &m_previous) == 0;
}

ConsoleInterrupt::~ConsoleInterrupt() {
    if (m_installed) {
        ::sigaction(SIGINT, &m_previous, nullptr);
    }
    g_cancelTarget.store(nullptr);
    g_cancelEnabled.store(false);
    g_pressed.store(false);
}

// Stores the state before reading g_pressed, while the handler does the reverse; so a press
// arriving at the same moment is noticed by at least one side.
void ConsoleInterrupt::SetCancelEnabled(bool enabled) {
    g_cancelEnabled.store(enabled);
    if (enabled && g_pressed.load()) {
        if (std::atomic<bool>* target = g_cancelTarget.load()) {
            target->store(true);
        }
    }
}

}  // namespace sendora
