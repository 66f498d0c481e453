// Bytes and numbers of the printers' command protocol, as the simulator sees them.
#ifndef PRINTER_SIM_WIRE_H
#define PRINTER_SIM_WIRE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace printersim {

// Defines the command bytes and reply offsets of the protocol, and reads and writes integers with
// the low byte first, whatever the byte order of the machine. None of the four helpers checks
// bounds: the caller must pass a span of at least at + 2 or at + 4 bytes.
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kCommandI = 0x69;  // 'i'
inline constexpr uint8_t kCommandF = 0x46;  // 'F'
inline constexpr size_t kCommandLength = 4;

inline constexpr uint8_t kLetterInit = 'I';
inline constexpr uint8_t kLetterStatus = 'S';
inline constexpr uint8_t kLetterModeChange = 'M';
inline constexpr uint8_t kLetterRestart = 'm';
inline constexpr uint8_t kLetterSend = 'D';
inline constexpr uint8_t kLetterReceive = 'U';
inline constexpr uint8_t kLetterList = 'L';
inline constexpr uint8_t kLetterListEx = 'l';
inline constexpr uint8_t kLetterDelete = 'R';

inline constexpr size_t kReplyLength = 32;
inline constexpr size_t kAckOffset = 18;
inline constexpr size_t kWindowOffset = 24;
inline constexpr uint32_t kMaxChunk = 512;

inline constexpr size_t kFixedHeaderLength = 64;
inline constexpr size_t kMaxHeaderLength = 128;
inline constexpr size_t kEntryLength = 64;
inline constexpr size_t kEntryLengthEx = 128;

inline uint16_t ReadLe16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline uint32_t ReadLe32(std::span<const uint8_t> bytes, size_t at) {
    // Each byte is widened before the shift; left as int, a byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}
inline void WriteLe16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
    // The cast keeps the low eight bits: 0x1234 is stored as 34 12.
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteLe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
    // 512 is written as 00 02 00 00.
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace printersim

#endif
