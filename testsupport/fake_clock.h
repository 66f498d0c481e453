// A 32-bit millisecond tick counter that moves only when a test moves it, so time-outs are
// tested without sleeping. It wraps around at 2^32 like the real counter.
#pragma once

#include <cstdint>

namespace testsupport {

class FakeClock {
  public:
    explicit FakeClock(std::uint32_t start = 0) : m_now(start) {}

    std::uint32_t Now() const { return m_now; }
    void Set(std::uint32_t now) { m_now = now; }
    // Moves the counter forward by ms, wrapping around at 2^32.
    void Advance(std::uint32_t ms);

  private:
    std::uint32_t m_now;
};

}  // namespace testsupport
