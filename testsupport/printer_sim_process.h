// A lumetta-printer-sim process for one test: started on a free loopback port with its store
// and transcript in a fresh temporary folder, stopped with SIGTERM (and waited for) when the
// object ends. The program is looked for beside the test executable.
//
//   PrinterSimProcess sim({"--product-id", "0x20", "--fault", "refuse@header"});
//   ASSERT_TRUE(sim.Started());
//   root.WriteSpooler(... sim.PortName() ...);
//
// Failures to start are reported as test failures (ADD_FAILURE); nothing throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class PrinterSimProcess {
  public:
    explicit PrinterSimProcess(const std::vector<std::string>& extraArgs = {});
    ~PrinterSimProcess();
    PrinterSimProcess(const PrinterSimProcess&) = delete;
    PrinterSimProcess& operator=(const PrinterSimProcess&) = delete;

    bool Started() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    // "socket://127.0.0.1:PORT": the port name a queue of this printer carries.
    std::string PortName() const;
    // The simulator's --store folder: NNN.vx3 per stored file.
    std::filesystem::path StoreFolder() const { return m_base / "store"; }
    std::filesystem::path TranscriptPath() const { return m_base / "transcript.txt"; }
    std::string Transcript() const;

    // Sends SIGTERM and waits; returns the exit status (-1 when it had to be killed or never
    // ran). Called by the destructor if not before.
    int Stop();

    // <folder of the running test executable>/lumetta-printer-sim
    static std::filesystem::path ProgramPath();

  private:
    std::filesystem::path m_base;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// Reads a whole file as bytes (empty when it cannot be read).
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace testsupport
