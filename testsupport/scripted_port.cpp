/*
 * Plays a port from a list of expected steps and reports each departure as a test failure. Calls
 * enter through a table of plain functions, which find the live ScriptedPort through a global
 * pointer and forward to its Do methods. Each of these asks Next for the current step, compares
 * the details, spends the step's time on the clock and returns the scripted answer. The first
 * difference sets m_failed, after which Next yields no more steps until Verify reports what is
 * left and resets the script.
 */
#include "testsupport/scripted_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "testsupport/fake_clock.h"

namespace testsupport {
namespace {

// The table's functions carry no object pointer, so this is their only way to the port. It is not
// owned and has no lock.
ScriptedPort* g_alive = nullptr;

const char* OpName(PortOp op) {
    switch (op) {
        case PortOp::Open:
            return "open";
        case PortOp::Write:
            return "write";
        case PortOp::Read:
            return "read";
        case PortOp::Reset:
            return "reset";
        case PortOp::BeginTransfer:
            return "begin transfer";
        case PortOp::EndTransfer:
            return "end transfer";
    }
    return "?";
}

std::string TimeoutText(std::uint32_t ms) {
    return " timeout " + std::to_string(ms);
}

}  // namespace

// Two bytes give "1b 69"; twenty bytes give the first sixteen followed by " ... (20 bytes)". Only
// the text is shortened: DoWrite compares the full data.
std::string HexText(const Bytes& bytes) {
    constexpr std::size_t kShown = 16;
    std::string text;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[i]);
        if (!text.empty()) text += ' ';
        text += cell;
    }
    if (bytes.size() > kShown) text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// This and the other modifiers return a changed copy, so they can be chained on a temporary, as in
// Read(32, reply).Takes(150), and a shared step can be varied without altering it.
PortStep PortStep::Timeout(std::uint32_t ms) const {
    PortStep step = *this;
    step.timeoutMs = ms;
    return step;
}

PortStep PortStep::Returns(int value) const {
    PortStep step = *this;
    step.result = value;
    return step;
}

PortStep PortStep::Counts(std::uint32_t value) const {
    PortStep step = *this;
    step.count = value;
    return step;
}

PortStep PortStep::Takes(std::uint32_t ms) const {
    PortStep step = *this;
    step.takesMs = ms;
    return step;
}

std::string PortStep::Describe() const {
    std::string text = OpName(op);
    if (name) text += " \"" + *name + "\"";
    if (op == PortOp::Write) text += " [" + HexText(bytes) + "]";
    if (op == PortOp::Read) {
        text += ' ';  // appended apart: GCC 12 at -O3 wrongly flags " " + string&& as overlapping
        text += std::to_string(length) + " bytes, arriving [" + HexText(bytes) + "]";
    }
    if (timeoutMs) text += TimeoutText(*timeoutMs);
    if (result) text += " -> " + std::to_string(*result);
    return text;
}

PortStep Open(std::string name, int result) {
    PortStep step;
    step.op = PortOp::Open;
    step.name = std::move(name);
    step.result = result;
    return step;
}

PortStep Reset() {
    // A default PortStep is already a reset, because op starts as PortOp::Reset.
    return PortStep{};
}

PortStep BeginTransfer(std::optional<std::string> name, int result) {
    PortStep step;
    step.op = PortOp::BeginTransfer;
    step.name = std::move(name);
    step.result = result;
    return step;
}

PortStep EndTransfer() {
    PortStep step;
    step.op = PortOp::EndTransfer;
    return step;
}

PortStep Write(Bytes expected) {
    PortStep step;
    step.op = PortOp::Write;
    step.bytes = std::move(expected);
    return step;
}

PortStep Read(std::uint32_t length, Bytes arriving) {
    PortStep step;
    step.op = PortOp::Read;
    step.length = length;
    step.bytes = std::move(arriving);
    return step;
}

// The C entry points of the table, forwarding to the port that is alive.
struct ScriptedPortCalls {
    // Returns null after reporting when no port is alive. Each entry point then answers 0, and
    // Write and Read also set their count to 0 so the caller does not use a stale one.
    static ScriptedPort* Alive(const char* op) {
        if (g_alive == nullptr) ADD_FAILURE() << "port " << op << " with no ScriptedPort alive";
        return g_alive;
    }
    static int Open(const char* name, void* passThrough) {
        auto* port = Alive("open");
        return port != nullptr ? port->DoOpen(name, passThrough) : 0;
    }
    static int Write(const void* buffer, std::uint32_t length, std::uint32_t* written,
                     std::uint32_t timeoutMs) {
        auto* port = Alive("write");
        if (port == nullptr) {
            if (written != nullptr) *written = 0;
            return 0;
        }
        return port->DoWrite(buffer, length, written, timeoutMs);
    }
    static int Read(void* buffer, std::uint32_t length, std::uint32_t* read,
                    std::uint32_t timeoutMs) {
        auto* port = Alive("read");
        if (port == nullptr) {
            if (read != nullptr) *read = 0;
            return 0;
        }
        return port->DoRead(buffer, length, read, timeoutMs);
    }
    static int Reset() {
        auto* port = Alive("reset");
        return port != nullptr ? port->DoReset() : 0;
    }
    static int Begin(const char* name, std::uint32_t reserved, std::uint32_t timeoutMs) {
        auto* port = Alive("begin transfer");
        return port != nullptr ? port->DoBegin(name, reserved, timeoutMs) : 0;
    }
    static int End() {
        auto* port = Alive("end transfer");
        return port != nullptr ? port->DoEnd() : 0;
    }
};

ScriptedPort::ScriptedPort(FakeClock* clock) : m_clock(clock) {
    if (g_alive != nullptr) ADD_FAILURE() << "a second ScriptedPort while one is alive";
    // The newer port takes over the calls even after the failure above. The destructor clears the
    // pointer only if it is still its own, so an older port that ends first does not detach the
    // newer one.
    g_alive = this;
}

ScriptedPort::~ScriptedPort() {
    Verify();
    if (g_alive == this) g_alive = nullptr;
}

const NavrelioPortOps& ScriptedPort::Ops() {
    // One table serves all ports, since its functions look up the live port at call time. It can
    // therefore stay installed from one ScriptedPort to the next.
    static const NavrelioPortOps ops{ScriptedPortCalls::Open,  ScriptedPortCalls::Write,
                                     ScriptedPortCalls::Read,  ScriptedPortCalls::Reset,
                                     ScriptedPortCalls::Begin, ScriptedPortCalls::End};
    return ops;
}

void ScriptedPort::Expect(const std::vector<PortStep>& steps) {
    m_steps.insert(m_steps.end(), steps.begin(), steps.end());
}

bool ScriptedPort::Verify() {
    bool good = !m_failed;
    // After an earlier failure the leftover steps are a consequence of it and are not reported
    // again, though the result is still false.
    if (!m_failed && m_next < m_steps.size()) {
        Fail("the script expected more calls; next: " + m_steps[m_next].Describe());
        good = false;
    }
    if (m_inTransfer) {
        Fail("a begun file transfer was never ended");
        good = false;
    }
    // The script, transcript and written bytes start afresh, but the begin and end counters and
    // the last pass-through pointer keep their values.
    m_steps.clear();
    m_next = 0;
    m_failed = false;
    m_inTransfer = false;
    m_transcript.clear();
    m_written.clear();
    return good;
}

void ScriptedPort::Fail(const std::string& what) {
    std::ostringstream message;
    message << what << "\ncalls so far:";
    for (const auto& line : m_transcript) message << "\n  " << line;
    ADD_FAILURE() << message.str();
    m_failed = true;
}

// The call is recorded before any check, so a failure message lists the offending call too. The
// returned pointer refers into m_steps and is valid only until Expect or Verify changes that
// vector.
const PortStep* ScriptedPort::Next(PortOp op, const std::string& call) {
    m_transcript.push_back(call);
    if (m_failed) return nullptr;
    if (m_next >= m_steps.size()) {
        Fail("unexpected call after the script ended: " + call);
        return nullptr;
    }
    const PortStep& step = m_steps[m_next];
    if (!Matches(step, op, call)) return nullptr;
    // Advances before the caller compares details, which is why the Do methods name the step as
    // m_next - 1: for the first step m_next is already 1 and the message says step 0. Matches runs
    // earlier and uses m_next itself.
    ++m_next;
    return &step;
}

bool ScriptedPort::Matches(const PortStep& step, PortOp op, const std::string& call) {
    if (step.op != op) {
        Fail("step " + std::to_string(m_next) + " expected " + step.Describe() + "\nbut got " +
             call);
        return false;
    }
    return true;
}

void ScriptedPort::Spend(const PortStep& step) {
    if (m_clock != nullptr) m_clock->Advance(step.takesMs);
}

int ScriptedPort::DoOpen(const char* name, void* passThrough) {
    const std::string given = name != nullptr ? name : "(null)";
    const PortStep* step = Next(PortOp::Open, "open \"" + given + "\"");
    if (step == nullptr) return 0;
    m_lastPassThrough = passThrough;
    if (step->name && *step->name != given) {
        Fail("open of \"" + given + "\", expected \"" + *step->name + "\"");
        return 0;
    }
    Spend(*step);
    return step->result.value_or(1);
}

int ScriptedPort::DoWrite(const void* buffer, std::uint32_t length, std::uint32_t* written,
                          std::uint32_t timeoutMs) {
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    const Bytes data(begin, begin + length);
    // Recorded before the script is consulted, so Written() also holds the bytes of refused
    // writes.
    m_written.insert(m_written.end(), data.begin(), data.end());
    const std::string call = "write [" + HexText(data) + "]" + TimeoutText(timeoutMs);
    // Zeroed first so that each refusing return below leaves a count of 0.
    if (written != nullptr) *written = 0;
    const PortStep* step = Next(PortOp::Write, call);
    if (step == nullptr) return 0;
    if (data != step->bytes) {
        Fail("step " + std::to_string(m_next - 1) + " expected " + step->Describe() + "\nbut got " +
             call);
        return 0;
    }
    if (step->timeoutMs && *step->timeoutMs != timeoutMs) {
        Fail("step " + std::to_string(m_next - 1) + " expected" + TimeoutText(*step->timeoutMs) +
             " but got " + call);
        return 0;
    }
    const int result = step->result.value_or(1);
    // Without Counts, a 4-byte write reports 4 on success and 0 after Returns(0). Counts(2)
    // reports 2 whatever the result, which lets a script play a short write that still returns
    // success.
    if (written != nullptr) *written = step->count.value_or(result != 0 ? length : 0);
    Spend(*step);
    return result;
}

int ScriptedPort::DoRead(void* buffer, std::uint32_t length, std::uint32_t* read,
                         std::uint32_t timeoutMs) {
    const std::string call = "read " + std::to_string(length) + " bytes" + TimeoutText(timeoutMs);
    if (read != nullptr) *read = 0;
    const PortStep* step = Next(PortOp::Read, call);
    if (step == nullptr) {
        // Off the script the read times out like a silent port, so code that waits until a
        // budget runs out still ends and the test reports its one fault instead of hanging.
        if (m_clock != nullptr) m_clock->Advance(timeoutMs);
        return 0;
    }
    if (step->length != length || (step->timeoutMs && *step->timeoutMs != timeoutMs)) {
        Fail("step " + std::to_string(m_next - 1) + " expected " + step->Describe() + "\nbut got " +
             call);
        // The clock does not move for this call. Fail has set m_failed, so the next read takes the
        // branch above and spends its time-out.
        return 0;
    }
    // With Read(32, four bytes) four bytes are copied, the count is 4 and the result 0. With
    // Read(4, six bytes) the first four arrive, the result is 1 and the other two are dropped, not
    // kept for a later read.
    const auto arrived = static_cast<std::uint32_t>(
        std::min<std::size_t>(step->bytes.size(), static_cast<std::size_t>(length)));
    if (arrived > 0) std::memcpy(buffer, step->bytes.data(), arrived);
    if (read != nullptr) *read = arrived;
    Spend(*step);
    return step->result.value_or(arrived == length ? 1 : 0);
}

int ScriptedPort::DoReset() {
    const PortStep* step = Next(PortOp::Reset, "reset");
    if (step == nullptr) return 0;
    Spend(*step);
    return step->result.value_or(1);
}

int ScriptedPort::DoBegin(const char* name, std::uint32_t reserved, std::uint32_t timeoutMs) {
    const std::string given = name != nullptr ? name : "(null)";
    const std::string call = "begin transfer \"" + given + "\" reserved " +
                             std::to_string(reserved) + TimeoutText(timeoutMs);
    // Checked ahead of the script, so a nested begin uses up no step and fails even if a step
    // expected it.
    if (m_inTransfer) {
        Fail("a file transfer begun inside a begun transfer: " + call);
        return 0;
    }
    const PortStep* step = Next(PortOp::BeginTransfer, call);
    if (step == nullptr) return 0;
    // A step without a name or time-out accepts any value for it, but reserved must be 0 in every
    // case.
    if ((step->name && *step->name != given) || reserved != 0 ||
        (step->timeoutMs && *step->timeoutMs != timeoutMs)) {
        Fail("step " + std::to_string(m_next - 1) + " expected " + step->Describe() +
             " reserved 0\nbut got " + call);
        return 0;
    }
    Spend(*step);
    const int result = step->result.value_or(1);
    // Only a non-zero result opens the bracket. After BeginTransfer with result 0, the code under
    // test must not call end, and the attempt is not counted.
    if (result != 0) {
        m_inTransfer = true;
        ++m_begunTransfers;
    }
    return result;
}

int ScriptedPort::DoEnd() {
    // Counts each call, including those refused below.
    ++m_endCalls;
    if (!m_inTransfer) {
        // This path returns without reaching Next, so the call is added to the transcript here for
        // the failure message to show it.
        m_transcript.push_back("end transfer");
        Fail("a file transfer ended that was not begun (or was already ended)");
        return 0;
    }
    // Cleared before the script is consulted, so an end that is off the script or scripted to fail
    // still closes the bracket and Verify does not report the transfer as left open.
    m_inTransfer = false;
    const PortStep* step = Next(PortOp::EndTransfer, "end transfer");
    if (step == nullptr) return 0;
    Spend(*step);
    return step->result.value_or(1);
}

}  // namespace testsupport
