// Emulates a link of a given speed: every byte that passes, in either direction, occupies
// the link for 8 / bitsPerSecond seconds, one byte after another.
#ifndef PRINTER_SIM_LINK_PACER_H
#define PRINTER_SIM_LINK_PACER_H

#include <chrono>
#include <cstdint>

namespace printersim {

class LinkPacer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LinkPacer(uint64_t bitsPerSecond) : m_bitsPerSecond(bitsPerSecond) {}

    // Books byteCount bytes that are ready at `ready`; returns when the last of them has
    // crossed the link.
    Clock::time_point Book(uint64_t byteCount, Clock::time_point ready);

  private:
    uint64_t m_bitsPerSecond;
    Clock::time_point m_free{};
    // Nanoseconds carried over, so that many small bookings do not lose time to rounding.
    uint64_t m_remainderBits = 0;
};

}  // namespace printersim

#endif
