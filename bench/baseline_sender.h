// The same byte stream a file send puts on the wire, written by hand over a plain TCP socket:
// command, header, then each granted window as 4-byte lengths and chunks of up to 512 bytes,
// with the printer's reply read after the header and every window. Written either with one
// send() per piece, or with each length joined to what follows it in one sendmsg().
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// True when the printer accepted every step and the last reply granted no further window.
enum class Framing { SendPerPiece, JoinedLength };

bool BaselineSend(std::uint16_t port, const std::vector<std::uint8_t>& header,
                  const std::vector<std::uint8_t>& data, Framing framing);

}  // namespace bench
