// Byte I/O on one connected descriptor (socket or device node), every call bounded by poll().
#ifndef NAVRELIO_PORT_STREAM_H
#define NAVRELIO_PORT_STREAM_H

#include <cstdint>

#include "navrelio/unique_fd.h"

namespace navrelio {

class PortStream {
  public:
    PortStream() = default;
    // Takes a descriptor that is already non-blocking.
    explicit PortStream(UniqueFd fd);

    bool IsOpen() const { return m_fd.Valid(); }
    // True once the peer has gone (end of stream, reset, device removed); only a new
    // connection helps then.
    bool IsBroken() const { return m_broken; }

    // Writes all length bytes before timeoutMs runs out; *written gets the count that went
    // out. True only when every byte did.
    bool Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs);

    // Reads exactly length bytes within timeoutMs; *read gets the count that arrived. A lost
    // connection behaves like a silent port: the read waits out its time-out rather than
    // returning at once, so callers that retry until a budget do not spin.
    bool Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs);

    // Throws away every byte already waiting, without blocking. Notices a lost connection.
    void Drain();

    void Close();

  private:
    long TransferOut(const uint8_t* data, uint32_t length);
    long TransferIn(uint8_t* data, uint32_t length);

    UniqueFd m_fd;
    bool m_isSocket = false;
    bool m_broken = false;
};

}  // namespace navrelio

#endif
