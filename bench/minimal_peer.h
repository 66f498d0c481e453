// The least a printer must do to take a file send: read the command and header, grant fixed
// windows, walk the chunks of each window (optionally appending their data to a file) and
// reply. No state, no checks, no transcript: the ceiling a simulator is held against.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace bench {

class MinimalPeer {
  public:
    // Listens on a free loopback port and serves one send per connection in a child process
    // of its own, as the simulator runs in its own. With storeFile, each file's data is
    // written there as it arrives.
    MinimalPeer(std::uint32_t window, std::optional<std::filesystem::path> storeFile);
    ~MinimalPeer();
    MinimalPeer(const MinimalPeer&) = delete;
    MinimalPeer& operator=(const MinimalPeer&) = delete;

    bool Started() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    // Ends the process; the processor time (user and system) it spent, in seconds, or a
    // negative value when it was not running.
    double Stop();

  private:
    void Serve();
    void ServeOne(int fd);

    std::uint32_t m_window;
    std::optional<std::filesystem::path> m_storeFile;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    pid_t m_child = -1;
};

}  // namespace bench
