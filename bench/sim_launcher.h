// Starts lumetta-printer-sim (beside this program) on a free loopback port and stops it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

class SimLauncher {
  public:
    explicit SimLauncher(const std::vector<std::string>& extraArgs);
    ~SimLauncher();
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    bool Started() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }

  private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace bench
