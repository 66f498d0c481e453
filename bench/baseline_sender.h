// A raw client that puts the byte stream of a file send on the wire by hand, as a plain
// program would: command and header in one write, then each granted window built in memory
// (every 4-byte length with its chunk of up to 512 bytes) and written with one write, the
// printer's reply read after the header and after every window. The yardstick of the wire.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// True when the printer accepted every step and its last reply granted no further window.
bool RawSend(std::uint16_t port, const std::vector<std::uint8_t>& header,
             const std::vector<std::uint8_t>& data);

// A blocking loopback connection with TCP_NODELAY to the printer on port, or -1.
int ConnectTo(std::uint16_t port);
// RawSend on a connection made already (ConnectTo); the caller closes fd.
bool RawSendOn(int fd, const std::vector<std::uint8_t>& header,
               const std::vector<std::uint8_t>& data);

// What a send of dataBytes puts on the wire in both directions with the given window:
// command, header, lengths, data, and one 32-byte reply per window and for the header.
double WireBytes(std::uint64_t headerBytes, std::uint64_t dataBytes, std::uint32_t window);

}  // namespace bench
