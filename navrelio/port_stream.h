// Byte I/O on one connected descriptor (socket or device node), every call bounded by poll().
#ifndef NAVRELIO_PORT_STREAM_H
#define NAVRELIO_PORT_STREAM_H

#include <sys/uio.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "navrelio/deadline.h"
#include "platform/unique_fd.h"

namespace navrelio {

class PortStream {
  public:
    PortStream() = default;
    // Takes a descriptor that is already non-blocking.
    explicit PortStream(platform::UniqueFd fd);

    bool IsOpen() const { return m_fd.Valid(); }
    // True once the peer has gone (end of stream, reset, device removed); only a new
    // connection helps then.
    bool IsBroken() const { return m_broken; }

    // Writes all length bytes before timeoutMs runs out; *written gets the count that went
    // out. True only when every byte did. Fails at once on a lost connection.
    bool Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs) {
        // Inside a transfer most writes only join the gathered bytes: a copy, no system call.
        // (Gathering stops when the descriptor is closed; a broken one fails in WriteSlow.)
        if (m_buffering && length <= kWriteBehindBytes - m_pendingCount && !m_broken) {
            uint8_t* to = m_pending.get() + m_pendingCount;
            if (length == 4) {
                std::memcpy(to, data, 4);  // a ChunkLength: a move, not a call
            } else if (length != 0) {
                std::memcpy(to, data, length);
            }
            m_pendingCount += length;
            m_pendingMs += timeoutMs;
            if (timeoutMs > m_pendingIdleMs) m_pendingIdleMs = timeoutMs;
            *written = length;
            return true;
        }
        return WriteSlow(data, length, written, timeoutMs);
    }

    // Reads exactly length bytes within timeoutMs; *read gets the count that arrived. On a
    // lost connection the read fails at once (with the bytes that arrived before the loss),
    // well before its time-out, which is how a caller tells a lost line from a slow printer.
    bool Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs);

    // Throws away every byte already waiting, without blocking. Notices a lost connection.
    void Drain();

    // Write-behind, for the inside of a file transfer. While on, writes are gathered in
    // memory and reported written; they go out together once kWriteBehindBytes have gathered,
    // before any read (a reply can only follow what was asked), on Flush and on a drain, so a
    // window of chunks leaves in a few large writes instead of two small ones per chunk.
    // Gathered bytes that cannot go out make the call that sends them fail and are remembered
    // as lost (WritesLost) until write-behind is switched on again.
    void BufferWrites(bool on);
    // Sends gathered bytes; false when they could not all go out. They may take as long as
    // the writes that gathered them were given, but fail once none moves for the longest
    // time-out any of those writes had.
    bool Flush();
    // True when bytes that a write reported written never went out.
    bool WritesLost() const { return m_writesLost; }

    void Close();

    // At most this many bytes wait in memory before they are sent: enough that a window leaves
    // in a few large writes, little enough that the progress a caller reports while it gathers
    // runs ahead of the wire by no more than a few milliseconds of a fast link.
    static constexpr uint32_t kWriteBehindBytes = 96u * 1024u;

  private:
    bool WriteSlow(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs);
    // Sends the gathered bytes, then length bytes of data, within the gathered time plus
    // timeoutMs; *written counts only data. Fails once nothing moves for idleMs.
    bool SendAll(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs,
                 uint32_t idleMs);
    long TransferOut(const iovec* parts, int count);
    long TransferIn(uint8_t* data, uint32_t length);
    long AwaitReply(uint8_t* data, uint32_t length, const Deadline& deadline);
    void DropPending();

    static constexpr uint32_t kBlockingWaitMs = 500;

    platform::UniqueFd m_fd;
    bool m_isSocket = false;
    bool m_broken = false;
    bool m_blockingReads = false;  // a socket whose receive may wait (SO_RCVTIMEO)
    bool m_buffering = false;
    bool m_writesLost = false;
    std::unique_ptr<uint8_t[]> m_pending;  // room for kWriteBehindBytes once a transfer began
    uint32_t m_pendingCount = 0;           // gathered bytes, not yet sent
    uint64_t m_pendingMs = 0;              // sum of the time-outs of the writes that gathered them
    uint32_t m_pendingIdleMs = 0;          // the longest of those time-outs
};

}  // namespace navrelio

#endif
