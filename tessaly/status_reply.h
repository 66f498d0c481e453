// Reading a StatusReply, and collecting one that may arrive in pieces.
#ifndef TESSALY_STATUS_REPLY_H
#define TESSALY_STATUS_REPLY_H

#include <cstdint>

#include "tessaly/tessaly.h"

namespace tessaly {

inline constexpr std::uint32_t kReplySize = TR_STATUS_REPLY_SIZE;

// The printer accepted the request.
inline bool Accepted(const StatusReply& reply) {
    return reply.ackFlag == 1;
}

// Copies reply to the caller's buffer, which may be null when the caller does not want it.
void HandOver(const StatusReply& reply, StatusReply* destination);

// How one read of a reply ended.
enum class ReadEnd {
    Complete,   // the port reported the read complete
    TimedOut,   // the read ran its time-out (or brought some bytes); more may follow
    PortFailed  // the read failed at once with nothing: no reply can follow
};

// Gathers a 32-byte reply from reads of up to 32 bytes each. Every byte that arrives is
// counted, but only the first 32 are kept, so a printer that sends too much is noticed
// without anything being written past the reply.
class ReplyCollector {
  public:
    // One read of up to 32 bytes; the bytes that arrived are appended even when the read
    // timed out.
    ReadEnd ReadOnce(std::uint32_t timeoutMs);

    std::uint64_t Count() const { return m_count; }
    const StatusReply& Reply() const { return m_reply; }

  private:
    StatusReply m_reply{};
    std::uint64_t m_count = 0;
};

}  // namespace tessaly

#endif
