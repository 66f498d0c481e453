#include "tessaly/status_reply.h"

#include <algorithm>
#include <cstring>

#include "tessaly/library_state.h"

namespace tessaly {

void HandOver(const StatusReply& reply, StatusReply* destination) {
    if (destination != nullptr) std::memcpy(destination, &reply, sizeof reply);
}

bool ReplyCollector::ReadOnce(std::uint32_t timeoutMs) {
    std::uint8_t scratch[kReplySize] = {};
    std::uint32_t got = 0;
    const int ok = Port().read(scratch, kReplySize, &got, timeoutMs);
    // A port that claims more than was asked for cannot have put more into scratch.
    got = std::min(got, kReplySize);
    if (m_count < kReplySize) {
        const auto room = static_cast<std::uint32_t>(kReplySize - m_count);
        std::memcpy(reinterpret_cast<std::uint8_t*>(&m_reply) + m_count, scratch,
                    std::min(got, room));
    }
    m_count += got;
    return ok != 0;
}

}  // namespace tessaly
