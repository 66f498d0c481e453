// The scripted printer the Tessaly tests talk to: a ScriptedPort and a FakeClock in place of
// the port and the tick counter, helpers that spell the wire bytes, and a progress recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tessaly/tessaly.h"
#include "tessaly/testing_hooks.h"
#include "testsupport/fake_clock.h"
#include "testsupport/scripted_port.h"

namespace tessaly_test {

using testsupport::Bytes;
using testsupport::PortStep;
using Script = std::vector<PortStep>;

inline constexpr const char* kPrinter = "LS-820 Office";

// ESC i F and a command letter.
inline Bytes Command(char letter) {
    return {0x1B, 0x69, 0x46, static_cast<std::uint8_t>(letter)};
}

inline Bytes Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A 32-byte StatusReply as a printer sends it; tag (byte 31) tells replies apart.
inline Bytes Reply(std::uint8_t ack, std::uint32_t window = 0, std::uint8_t tag = 0) {
    Bytes reply(32, 0);
    reply[0] = 0x81;
    reply[1] = 0x20;
    reply[2] = 0x56;
    reply[3] = 0x34;
    reply[4] = 0x12;
    reply[18] = ack;
    const Bytes le = Le32(window);
    std::copy(le.begin(), le.end(), reply.begin() + 24);
    reply[31] = tag;
    return reply;
}

inline Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// The bytes of a test file at offset.. (a pattern that never repeats within 251 bytes, so a
// chunk sent from the wrong offset shows).
inline Bytes DataAt(std::uint32_t offset, std::uint32_t count) {
    Bytes bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((offset + i) % 251);
    return bytes;
}

// A header of length bytes (distinct from the data pattern).
inline Bytes HeaderBytes(std::uint32_t length) {
    Bytes header(length);
    for (std::uint32_t i = 0; i < length; ++i) header[i] = static_cast<std::uint8_t>(0xA0 + i);
    return header;
}

// Names parameterised tests after their cases' name fields.
struct CaseNamer {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};

// Shows a case by its name when a test fails (and in the test list).
template <class Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

inline Script Join(std::initializer_list<Script> parts) {
    Script all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Records every percentage the library reports; answers 0 (stop) at call number stopAtCall
// (counting from 1; 0 never stops).
struct ProgressRecorder {
    static inline std::vector<std::uint32_t> seen;
    static inline int stopAtCall = 0;

    static void Clear(int stopAt = 0) {
        seen.clear();
        stopAtCall = stopAt;
    }
    static int32_t Callback(uint32_t percent) {
        seen.push_back(percent);
        return static_cast<int>(seen.size()) == stopAtCall ? 0 : 1;
    }
};

class TessalyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tessaly::ResetStateForTesting();
        tessaly::SetPortOpsForTesting(&testsupport::ScriptedPort::Ops());
        tessaly::SetTickSourceForTesting([this] { return m_clock.Now(); });
        ProgressRecorder::Clear();
    }

    void TearDown() override {
        m_port.Verify();
        tessaly::SetTickSourceForTesting({});
        tessaly::SetPortOpsForTesting(nullptr);
        tessaly::ResetStateForTesting();
    }

    // Opens kPrinter (or name) through the scripted port.
    void OpenPrinter(const std::string& name = kPrinter) {
        m_port.Expect({testsupport::Open(name), testsupport::Reset()});
        ASSERT_EQ(TRInitPrinter(name.c_str(), nullptr), TR_OK);
        ASSERT_TRUE(m_port.Verify());
    }

    testsupport::FakeClock m_clock{1000};
    testsupport::ScriptedPort m_port{&m_clock};
};

}  // namespace tessaly_test
