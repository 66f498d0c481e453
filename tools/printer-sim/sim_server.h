// The simulator's socket side: listens, takes one host at a time, moves bytes between the
// socket and a ProtocolMachine, and paces them when a link speed is emulated.
#ifndef PRINTER_SIM_SIM_SERVER_H
#define PRINTER_SIM_SIM_SERVER_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link_pacer.h"
#include "printer_state.h"
#include "protocol_machine.h"
#include "transcript.h"

namespace printersim {

class SimServer {
  public:
    SimServer(PrinterState& printer, Transcript* transcript,
              std::optional<uint64_t> linkBitsPerSecond);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    bool Listen(const std::string& host, uint16_t port, std::string* error);
    uint16_t Port() const { return m_port; }

    // Serves hosts one after another until stopFd becomes readable. A host that connects
    // while another is served takes its place (a host that opens again without closing must
    // not be locked out by its own old connection), unless one connection at a time is
    // served: then it waits, unanswered, until the one served hangs up.
    void Run(int stopFd);
    void SetOneConnection(bool one) { m_oneConnection = one; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
        Clock::time_point notBefore;
        bool closeAfter = false;
    };

    void Accept();
    void CloseClient(const std::string& why);
    void ReadClient();
    void OnLinkCrossed(Clock::time_point now);
    void TakeEmissions(Clock::time_point now);
    void WriteClient(Clock::time_point now);
    std::optional<Clock::time_point> NextWake(Clock::time_point now) const;
    void UpdateLowWater();

    PrinterState& m_printer;
    Transcript* m_transcript;
    std::optional<LinkPacer> m_pacer;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    int m_clientFd = -1;
    std::unique_ptr<ProtocolMachine> m_machine;
    std::vector<uint8_t> m_pendingIn;  // read but not yet through the emulated link
    Clock::time_point m_pendingAt;
    bool m_backlogged = false;  // more bytes were waiting when the last ones were fed
    Clock::time_point m_backloggedSince;
    Clock::time_point m_lastInput;
    std::deque<Outgoing> m_out;
    int m_lowWater = 1;  // SO_RCVLOWAT of the connection
    std::vector<uint8_t> m_readBuffer;
    bool m_oneConnection = false;
};

}  // namespace printersim

#endif
