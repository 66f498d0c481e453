/*
 * Moves status replies between the port and callers. ReadOnce does a single port read and appends
 * what came to the reply held so far; repeated calls build up one reply, and Count tells whether
 * it came to exactly 32 bytes.
 */
#include "tessaly/status_reply.h"

#include <algorithm>
#include <cstring>

#include "tessaly/library_state.h"
#include "tessaly/time_budget.h"

namespace tessaly {

void HandOver(const StatusReply& reply, StatusReply* destination) {
    if (destination != nullptr) std::memcpy(destination, &reply, sizeof reply);
}

ReadEnd ReplyCollector::ReadOnce(std::uint32_t timeoutMs) {
    std::uint8_t scratch[kReplySize] = {};
    std::uint32_t got = 0;
    const std::uint32_t readStart = Ticks();
    const int ok = Port().read(scratch, kReplySize, &got, timeoutMs);
    const bool failedEarly = ReadFailedEarly(ok, got, readStart, Ticks(), timeoutMs);
    // A port that claims more than was asked for cannot have put more into scratch.
    got = std::min(got, kReplySize);
    if (m_count < kReplySize) {
        const auto room = static_cast<std::uint32_t>(kReplySize - m_count);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&m_reply) + m_count, scratch,
                    std::min(got, room));
    }
    // Adds all of got, not just the part kept: with 20 bytes held, a read of 20 stores 12 but
    // makes the count 40.
    m_count += got;
    if (ok != 0) return ReadEnd::Complete;
    return failedEarly ? ReadEnd::PortFailed : ReadEnd::TimedOut;
}

}  // namespace tessaly
