// The faults a simulated printer injects, and the protocol steps they strike at.
#ifndef PRINTER_SIM_FAULT_PLAN_H
#define PRINTER_SIM_FAULT_PLAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printersim {

enum class FaultKind {
    Refuse,      // the reply carries an ackFlag other than 1
    Stall,       // the reply is held back for a while, or withheld; later commands are served
    ZeroWindow,  // a reply part-way through a transfer grants a window of 0
    Short,       // only the first half of the reply goes out
    Garble,      // the reply's bytes are scrambled (and its ackFlag is not 1)
    Drop,        // the connection is closed instead of replying
};

// Where a fault strikes: a reply of a command, or the reply after a numbered window.
enum class StepKind {
    Status,
    ModeChange,
    Delete,
    List,
    SendHeader,     // reply to the header of a send
    SendWindow,     // reply after the n-th window of a send
    SendFinal,      // reply after the last window of a send
    ReceiveHeader,  // reply to the request header of a receive
    ReceiveWindow,  // reply after the n-th window of a receive
    Restart,        // a restart, which has no reply of its own
};

struct Step {
    StepKind kind = StepKind::Status;
    uint32_t window = 0;  // SendWindow, ReceiveWindow: 1-based

    bool operator==(const Step&) const = default;
};

struct Fault {
    FaultKind kind = FaultKind::Refuse;
    Step step;
    uint32_t fired = 0;  // times it struck
};

// "KIND@STEP", e.g. "refuse@header", "stall@window:2", "zero-window@window:1", "drop@final".
// Kinds: refuse, stall, zero-window, short, garble, drop. Steps: status, mode, delete, list,
// header, window:N, final, receive-header, receive-window:N. Combinations that cannot happen (a
// refusal of a list, which has no ackFlag; a zero window anywhere but after a window) are refused
// with a message in *error.
std::optional<Fault> ParseFault(std::string_view text, std::string* error);

std::string DescribeFault(const Fault& fault);

class FaultPlan {
  public:
    void Add(Fault fault) { m_faults.push_back(fault); }
    // Each fault strikes `times` times (once by default), then never again; repeat: every time.
    void SetRepeat(bool repeat) { m_repeat = repeat; }
    void SetTimes(uint32_t times) { m_times = times; }

    // The fault that strikes at this reply, if any; marks it as fired. Where two steps
    // describe the same reply (the last window is also window n), either may match.
    std::optional<FaultKind> Strike(const Step& step, const Step* alsoStep = nullptr);

    bool Empty() const { return m_faults.empty(); }

  private:
    std::vector<Fault> m_faults;
    bool m_repeat = false;
    uint32_t m_times = 1;
};

}  // namespace printersim

#endif
