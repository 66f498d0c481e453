// The header at the start of every printer file (*.VX3). Kept as the raw bytes of the file so
// that it travels to the printer byte for byte; the fields are read little-endian from fixed
// offsets, whatever the host's byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sendora {

struct tagLmTrFileHeader {
    static constexpr std::size_t kRecordSize = 128;  // fixed part and room for the extension
    static constexpr std::size_t kFixedSize = 64;    // the part every header has

    // Offset 0: not interpreted. 1: headerLength. 2-3: modelId. 7: fileKind.
    // 16-19: dataLength. 64..headerLength-1: the optional extension, not interpreted.
    std::array<std::uint8_t, kRecordSize> bytes{};

    // Total length of the header; 64 means no extension. Meaningful from 64 to 128 only.
    std::uint8_t headerLength() const { return bytes[1]; }

    // Product id of the printer model the file is meant for.
    std::uint16_t modelId() const { return static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8)); }

    // 3 puts the file at the head of its printer's send list; other values mean nothing.
    std::uint8_t fileKind() const { return bytes[7]; }

    // Data bytes after the header, as stored. The sender reads it as a signed 32-bit count
    // (static_cast<std::int32_t>) and sends only when that is at least 1.
    std::uint32_t dataLength() const {
        return static_cast<std::uint32_t>(bytes[16]) |
               (static_cast<std::uint32_t>(bytes[17]) << 8) |
               (static_cast<std::uint32_t>(bytes[18]) << 16) |
               (static_cast<std::uint32_t>(bytes[19]) << 24);
    }

    // The header as it goes to the printer: data() with headerLength() bytes.
    const std::uint8_t* data() const { return bytes.data(); }
};

static_assert(sizeof(tagLmTrFileHeader) == tagLmTrFileHeader::kRecordSize);

// A file of kind 3 is sent before the others of its printer.
inline constexpr std::uint8_t kFileKindFirst = 3;

}  // namespace sendora
