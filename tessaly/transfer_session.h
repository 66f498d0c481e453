// The begun/ended bracket of a file transfer, and the ways a transfer stops.
#ifndef TESSALY_TRANSFER_SESSION_H
#define TESSALY_TRANSFER_SESSION_H

#include <cstdint>

#include "tessaly/tessaly.h"

namespace tessaly {

// Every single write and read of a transfer's data phase waits at most this long.
inline constexpr std::uint32_t kTransferIoMs = 2000;
// Data moves in chunks of at most this many bytes, each after its ChunkLength.
inline constexpr std::uint32_t kMaxChunk = 512;
// The header of TRSendFile and the request header of TRReceiveFile.
inline constexpr std::uint32_t kStandardHeaderLength = 64;

// Ends a begun transfer exactly once: explicitly (End, Terminate, EndNow) or, as a safety
// net, when the session goes out of scope. Never ends a transfer that did not begin.
class TransferSession {
  public:
    TransferSession() = default;
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;
    ~TransferSession();

    // Begins a transfer to the printer last named to TRInitPrinter; false when the port
    // could not begin one within 2000 ms.
    bool Begin();

    // Ends the transfer now (if begun and not yet ended); a later End only returns its code.
    void EndNow();

    // Ends the transfer and returns code, or TR_ERR_WRITE when the port reports that a byte a
    // write of the transfer took never went out: a failed write is never a success.
    std::int32_t End(std::int32_t code);

    // Writes a ChunkLength of 0, the printer's only abort signal, then ends with code, or with
    // TR_ERR_WRITE when that write failed.
    std::int32_t Terminate(std::int32_t code);

  private:
    bool m_begun = false;
    bool m_ended = false;
    bool m_writesLost = false;
};

}  // namespace tessaly

#endif
