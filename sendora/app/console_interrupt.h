// Ctrl+C during a console transfer is the progress dialog's Cancel: it asks the run to stop
// (so the job ends as cancelled and cleans up) instead of killing the process mid-file. While
// Cancel is greyed the press is kept and honoured once Cancel is enabled; a second press
// ends the program as an interrupt always does.
#pragma once

#include <atomic>
#include <csignal>

namespace sendora {

class ConsoleInterrupt {
  public:
    // Routes SIGINT to `cancelRequested` until destroyed; the previous handling comes back then.
    explicit ConsoleInterrupt(std::atomic<bool>& cancelRequested);
    ~ConsoleInterrupt();
    ConsoleInterrupt(const ConsoleInterrupt&) = delete;
    ConsoleInterrupt& operator=(const ConsoleInterrupt&) = delete;

    // The state of the Cancel button; enabling it honours a press that was kept.
    static void SetCancelEnabled(bool enabled);

  private:
    struct sigaction m_previous {};
    bool m_installed = false;
};

}  // namespace sendora
