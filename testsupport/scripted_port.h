// A scripted stand-in for the Navrelio port: the expected exchange is data, a list of steps,
// each one call the code under test must make (with the bytes it must write) and what the
// port answers (result, bytes that arrive, time the call takes on a FakeClock).
//
//   ScriptedPort port(&clock);
//   port.Expect({Reset(), BeginTransfer("LS-820"), Write({0x1B, 0x69, 0x46, 0x44}).Timeout(2000),
//                Read(32, reply).Takes(150), EndTransfer()});
//   tessaly::SetPortOpsForTesting(&ScriptedPort::Ops());
//
// A call that differs from the next step (another operation, other bytes, another time-out
// or name), a call after the script ran out, and a step left over at the end are test
// failures (ADD_FAILURE) that show the step and the calls made so far. After the first
// difference every call fails, so one fault gives one message; a read off the script then
// moves the clock by its time-out, so a loop that waits for a budget still ends.
//
// The port also checks the file-transfer bracket whatever the script says: no end without a
// successful begin, no begin inside a begun transfer, no transfer left open at the end.
//
// The operations are plain C functions (NavrelioPortOps), so they reach the one port that is
// alive; a second ScriptedPort at the same time is a test failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "navrelio/navrelio.h"

namespace testsupport {

class FakeClock;

using Bytes = std::vector<std::uint8_t>;

enum class PortOp { Open, Write, Read, Reset, BeginTransfer, EndTransfer };

struct PortStep {
    PortOp op = PortOp::Reset;
    std::optional<std::string> name;         // Open, BeginTransfer: expected printer name
    Bytes bytes;                             // Write: bytes expected; Read: bytes that arrive
    std::uint32_t length = 0;                // Read: length asked for
    std::optional<std::uint32_t> timeoutMs;  // expected time-out (unset: any)
    std::optional<int> result;               // unset: success (Read: all asked bytes arrived)
    std::optional<std::uint32_t> count;      // Write: count reported (unset: all, or 0 on failure)
    std::uint32_t takesMs = 0;               // the FakeClock moves this far during the call

    PortStep Timeout(std::uint32_t ms) const;
    PortStep Returns(int value) const;
    PortStep Counts(std::uint32_t value) const;
    PortStep Takes(std::uint32_t ms) const;

    std::string Describe() const;
};

PortStep Open(std::string name, int result = 1);
PortStep Reset();
PortStep BeginTransfer(std::optional<std::string> name = std::nullopt, int result = 1);
PortStep EndTransfer();
PortStep Write(Bytes expected);
// A read of `length` bytes during which `arriving` arrives (at most length bytes of it).
// Succeeds when all length bytes arrived, unless Returns says otherwise.
PortStep Read(std::uint32_t length, Bytes arriving = {});

class ScriptedPort {
  public:
    explicit ScriptedPort(FakeClock* clock = nullptr);
    ~ScriptedPort();
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;

    // The six operations, bound to the port that is alive.
    static const NavrelioPortOps& Ops();

    // Appends steps to the script.
    void Expect(const std::vector<PortStep>& steps);

    // Reports (ADD_FAILURE) steps left over and a transfer left open, then starts afresh with
    // an empty script. Returns true when all was well.
    bool Verify();

    // Calls made so far, one line each.
    const std::vector<std::string>& Transcript() const { return m_transcript; }
    // Every byte written, in order.
    const Bytes& Written() const { return m_written; }
    int EndTransferCalls() const { return m_endCalls; }
    int BegunTransfers() const { return m_begunTransfers; }
    void* LastPassThrough() const { return m_lastPassThrough; }

  private:
    friend struct ScriptedPortCalls;

    // The next step if it matches the call, else nullptr (after reporting).
    const PortStep* Next(PortOp op, const std::string& call);
    bool Matches(const PortStep& step, PortOp op, const std::string& call);
    void Fail(const std::string& what);
    void Spend(const PortStep& step);

    int DoOpen(const char* name, void* passThrough);
    int DoWrite(const void* buffer, std::uint32_t length, std::uint32_t* written,
                std::uint32_t timeoutMs);
    int DoRead(void* buffer, std::uint32_t length, std::uint32_t* read, std::uint32_t timeoutMs);
    int DoReset();
    int DoBegin(const char* name, std::uint32_t reserved, std::uint32_t timeoutMs);
    int DoEnd();

    FakeClock* m_clock;
    std::vector<PortStep> m_steps;
    std::size_t m_next = 0;
    bool m_failed = false;
    bool m_inTransfer = false;
    int m_endCalls = 0;
    int m_begunTransfers = 0;
    void* m_lastPassThrough = nullptr;
    std::vector<std::string> m_transcript;
    Bytes m_written;
};

// Hex text of bytes ("1b 69 46 44"), long runs shortened, for failure messages.
std::string HexText(const Bytes& bytes);

}  // namespace testsupport
