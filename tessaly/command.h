// The command frame every printer command shares, the command bytes, and the port calls with
// the exact-count checks the protocol relies on.
#ifndef TESSALY_COMMAND_H
#define TESSALY_COMMAND_H

#include <array>
#include <cstdint>

#include "tessaly/library_state.h"
#include "tessaly/tessaly.h"

namespace tessaly {

// Every command is ESC 'i' 'F' and a command letter; the list commands add a trailing zero.
using Command = std::array<std::uint8_t, 4>;
using ListCommand = std::array<std::uint8_t, 5>;

inline constexpr Command kCmdInitialise{0x1B, 0x69, 0x46, 0x49};         // I
inline constexpr Command kCmdStatus{0x1B, 0x69, 0x46, 0x53};             // S
inline constexpr Command kCmdModeChange{0x1B, 0x69, 0x46, 0x4D};         // M
inline constexpr Command kCmdRestart{0x1B, 0x69, 0x46, 0x6D};            // m
inline constexpr Command kCmdSendFile{0x1B, 0x69, 0x46, 0x44};           // D
inline constexpr Command kCmdReceiveFile{0x1B, 0x69, 0x46, 0x55};        // U
inline constexpr Command kCmdDeleteFile{0x1B, 0x69, 0x46, 0x52};         // R, then the entry
inline constexpr ListCommand kCmdList64{0x1B, 0x69, 0x46, 0x4C, 0x00};   // L
inline constexpr ListCommand kCmdList128{0x1B, 0x69, 0x46, 0x6C, 0x00};  // l

// Writes all length bytes: true only when the port reports success and exactly length bytes.
// Twice per data chunk, so inline.
inline bool WriteAll(const void* data, std::uint32_t length, std::uint32_t timeoutMs) {
    std::uint32_t written = 0;
    const int ok = Port().write(data, length, &written, timeoutMs);
    return ok != 0 && written == length;
}

template <std::size_t N>
bool WriteAll(const std::array<std::uint8_t, N>& bytes, std::uint32_t timeoutMs) {
    return WriteAll(bytes.data(), static_cast<std::uint32_t>(N), timeoutMs);
}

// Reads length bytes: true only when the port reports success and exactly length bytes.
bool ReadExact(void* data, std::uint32_t length, std::uint32_t timeoutMs);

// The frame after the initialised check: reset the port, then write the command.
// TR_OK, or TR_ERR_WRITE when the write failed or was short.
template <std::size_t N>
std::int32_t ResetAndWrite(const std::array<std::uint8_t, N>& command, std::uint32_t timeoutMs) {
    Port().reset();
    return WriteAll(command, timeoutMs) ? TR_OK : TR_ERR_WRITE;
}

// A ChunkLength: the 4-byte little-endian count written before each data chunk.
inline std::array<std::uint8_t, 4> ChunkLength(std::uint32_t count) {
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

}  // namespace tessaly

#endif
