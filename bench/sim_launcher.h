// Starts lumetta-printer-sim (beside this program) on a free loopback port and stops it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Ends the child *pid (SIGTERM) and reaps it: its processor seconds, or -1; *pid becomes -1.
double StopChild(pid_t* pid);

class SimLauncher {
  public:
    explicit SimLauncher(const std::vector<std::string>& extraArgs);
    ~SimLauncher();
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    bool Started() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    // Ends the process; the processor time (user and system) it spent, in seconds, or a
    // negative value when it was not running.
    double Stop();

  private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace bench
