// Byte I/O on one connected descriptor (socket or device node), every call bounded by poll().
#ifndef NAVRELIO_PORT_STREAM_H
#define NAVRELIO_PORT_STREAM_H

#include <sys/uio.h>

#include <array>
#include <cstdint>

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
    bool Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs);

    // Reads exactly length bytes within timeoutMs; *read gets the count that arrived. On a
    // lost connection the read fails at once (with the bytes that arrived before the loss),
    // well before its time-out, which is how a caller tells a lost line from a slow printer.
    bool Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs);

    // Throws away every byte already waiting, without blocking. Notices a lost connection.
    void Drain();

    // While on, a write of a few bytes (a command or a chunk length) is held back and leaves
    // together with the next write, so a chunk and its length travel in one segment instead
    // of two. Whatever comes next (a write, a read, Flush, a drain) sends the held bytes
    // first, so they are never left behind. Meant for the inside of a file transfer, where a
    // chunk length is always followed by its chunk, a read or the end of the transfer.
    void HoldSmallWrites(bool on) { m_holdSmallWrites = on; }
    // Sends held bytes within timeoutMs; false when they could not all go out.
    bool Flush(uint32_t timeoutMs);

    void Close();

  private:
    static constexpr uint32_t kHoldLimit = 8;

    bool SendAll(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs);
    long TransferOut(const iovec* parts, int count);
    long TransferIn(uint8_t* data, uint32_t length);

    platform::UniqueFd m_fd;
    bool m_isSocket = false;
    bool m_broken = false;
    bool m_holdSmallWrites = false;
    std::array<uint8_t, kHoldLimit> m_held{};
    uint32_t m_heldCount = 0;
};

}  // namespace navrelio

#endif
