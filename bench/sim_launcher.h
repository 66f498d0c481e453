// Starts a peer program beside this one (lumetta-printer-sim unless named) on a free loopback
// port and stops it. The program is given --listen 127.0.0.1:0 --port-file FILE first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Ends the child *pid (SIGTERM) and reaps it: its processor seconds, or -1; *pid becomes -1.
double StopChild(pid_t* pid);

// Puts the calling thread on senderCpu and every peer started from now on on peerCpu, so
// each side of a measurement has a processor of its own and neither is moved mid-run. False
// (and nothing placed) when either processor cannot be used.
bool PlaceOnCpus(int senderCpu, int peerCpu);
// The first two processors this process may use, or false when it may use fewer.
bool TwoCpus(int* first, int* second);

class SimLauncher {
  public:
    explicit SimLauncher(const std::vector<std::string>& extraArgs)
        : SimLauncher("lumetta-printer-sim", extraArgs) {}
    SimLauncher(const std::string& programName, const std::vector<std::string>& extraArgs);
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

// The minimal peer (bench_minimal_peer, minimal_peer.*) as a program of its own, started
// exactly as the simulator is, so both pay the same process start. With storeFile, each
// file's data is written there as it arrives.
class MinimalPeer {
  public:
    MinimalPeer(std::uint32_t window, const std::optional<std::filesystem::path>& storeFile);

    bool Started() const { return m_process.Started(); }
    std::uint16_t Port() const { return m_process.Port(); }
    double Stop() { return m_process.Stop(); }

  private:
    SimLauncher m_process;
};

}  // namespace bench
