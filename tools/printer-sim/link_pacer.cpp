#include "link_pacer.h"

#include <algorithm>

namespace printersim {

LinkPacer::Clock::time_point LinkPacer::Book(uint64_t byteCount, Clock::time_point ready) {
    const auto start = std::max(ready, m_free);
    // bits * 1e9 / bps, with the remainder kept for the next booking. A booking is one read
    // or one reply (well under 2^30 bytes), so the product fits in 64 bits.
    const uint64_t scaled = byteCount * 8u * 1000000000u + m_remainderBits;
    const uint64_t nanoseconds = static_cast<uint64_t>(scaled / m_bitsPerSecond);
    m_remainderBits = static_cast<uint64_t>(scaled % m_bitsPerSecond);
    m_free = start + std::chrono::nanoseconds(nanoseconds);
    return m_free;
}

}  // namespace printersim
