// The far end of a port for Navrelio's tests: a listening TCP or Unix-domain socket whose
// accepted connections the test reads and writes directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace navrelio_test {

class LoopbackPeer {
  public:
    // Listens on 127.0.0.1 on a free port.
    static LoopbackPeer Tcp();
    // Listens on a Unix-domain socket in a fresh temporary folder.
    static LoopbackPeer Unix();

    LoopbackPeer(LoopbackPeer&& other) noexcept;
    LoopbackPeer& operator=(LoopbackPeer&&) = delete;
    ~LoopbackPeer();

    std::string PortName() const { return m_portName; }
    bool Listening() const { return m_listenFd >= 0; }

    // Takes the next connection within timeoutMs (replacing the current one); false if none.
    bool Accept(int timeoutMs = 2000);
    void Send(const std::vector<std::uint8_t>& bytes);
    // Reads exactly count bytes, waiting up to timeoutMs; fewer when they do not come.
    std::vector<std::uint8_t> Receive(size_t count, int timeoutMs = 2000);
    void Hangup();
    // Fills the listener's queue with connections nobody takes, so that further connection
    // attempts go unanswered (TCP only).
    void FillQueue();

  private:
    LoopbackPeer() = default;
    int m_listenFd = -1;
    int m_connFd = -1;
    std::string m_portName;
    std::string m_folder;  // Unix: removed at the end
    std::vector<int> m_fillers;
};

}  // namespace navrelio_test
