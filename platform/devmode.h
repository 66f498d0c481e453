// The device mode (DEVMODE) of a printer: the documented 156-byte public part, followed by
// the driver's private data at offset dmSize. A DEVMODE buffer is therefore a byte buffer of
// dmSize + dmDriverExtra bytes; the helpers below read and write it without assuming any
// alignment. Multi-byte fields are in the machine's byte order, as in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::size_t kDeviceNameChars = 32;
inline constexpr std::size_t kFormNameChars = 32;

// The public DEVMODE, printer form. Text fields are NUL-terminated when shorter than their
// array; a text of exactly 32 bytes has no terminator.
struct DevMode {
    char dmDeviceName[kDeviceNameChars];
    std::uint16_t dmSpecVersion;
    std::uint16_t dmDriverVersion;
    std::uint16_t dmSize;         // size of this public part: 156
    std::uint16_t dmDriverExtra;  // size of the private part that follows at offset dmSize
    std::uint32_t dmFields;       // DM_* bits: which of the fields below are set
    std::int16_t dmOrientation;   // DMORIENT_PORTRAIT 1, DMORIENT_LANDSCAPE 2
    std::int16_t dmPaperSize;     // the driver's paper number
    std::int16_t dmPaperLength;   // tenths of a millimetre
    std::int16_t dmPaperWidth;    // tenths of a millimetre
    std::int16_t dmScale;
    std::int16_t dmCopies;
    std::int16_t dmDefaultSource;
    std::int16_t dmPrintQuality;
    std::int16_t dmColor;
    std::int16_t dmDuplex;
    std::int16_t dmYResolution;
    std::int16_t dmTTOption;
    std::int16_t dmCollate;
    char dmFormName[kFormNameChars];
    std::uint16_t dmLogPixels;
    std::uint32_t dmBitsPerPel;
    std::uint32_t dmPelsWidth;
    std::uint32_t dmPelsHeight;
    std::uint32_t dmDisplayFlags;
    std::uint32_t dmDisplayFrequency;
    std::uint32_t dmICMMethod;
    std::uint32_t dmICMIntent;
    std::uint32_t dmMediaType;
    std::uint32_t dmDitherType;
    std::uint32_t dmReserved1;
    std::uint32_t dmReserved2;
    std::uint32_t dmPanningWidth;
    std::uint32_t dmPanningHeight;
};

inline constexpr std::size_t kDevModePublicSize = 156;
static_assert(sizeof(DevMode) == kDevModePublicSize, "the public DEVMODE is 156 bytes");
static_assert(offsetof(DevMode, dmFields) == 40);
static_assert(offsetof(DevMode, dmFormName) == 70);
static_assert(offsetof(DevMode, dmBitsPerPel) == 104);

// The DEVMODE version this system writes into dmSpecVersion.
inline constexpr std::uint16_t DM_SPECVERSION = 0x0401;

// dmFields bits.
inline constexpr std::uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr std::uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr std::uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr std::uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr std::uint32_t DM_SCALE = 0x00000010;
inline constexpr std::uint32_t DM_COPIES = 0x00000100;
inline constexpr std::uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr std::uint32_t DM_PRINTQUALITY = 0x00000400;
inline constexpr std::uint32_t DM_COLOR = 0x00000800;
inline constexpr std::uint32_t DM_DUPLEX = 0x00001000;
inline constexpr std::uint32_t DM_YRESOLUTION = 0x00002000;
inline constexpr std::uint32_t DM_TTOPTION = 0x00004000;
inline constexpr std::uint32_t DM_COLLATE = 0x00008000;
inline constexpr std::uint32_t DM_FORMNAME = 0x00010000;

inline constexpr std::int16_t DMORIENT_PORTRAIT = 1;
inline constexpr std::int16_t DMORIENT_LANDSCAPE = 2;

// A zero-filled public DEVMODE.
DevMode EmptyDevMode();

// Copies the public part out of a DEVMODE buffer. False (and `out` untouched) when the
// buffer is shorter than 156 bytes.
bool ReadDevMode(std::span<const std::uint8_t> buffer, DevMode& out);

// Copies the public part into the first 156 bytes of a buffer. False when it is shorter.
bool WriteDevMode(std::span<std::uint8_t> buffer, const DevMode& devMode);

// The private part of a DEVMODE buffer: dmDriverExtra bytes at offset dmSize. Empty when
// the buffer is too short for its public part, or for the private part its header claims.
std::span<const std::uint8_t> PrivatePart(std::span<const std::uint8_t> buffer);
std::span<std::uint8_t> PrivatePart(std::span<std::uint8_t> buffer);

// A 16-bit word at byte `offset` of the private part. False when it lies outside the
// private part (then nothing is read or written).
bool ReadPrivateWord(std::span<const std::uint8_t> buffer, std::size_t offset,
                     std::uint16_t& value);
bool WritePrivateWord(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value);

// A text field (dmDeviceName, dmFormName) up to its first NUL or its full length.
std::string FieldText(const char (&field)[kDeviceNameChars]);

// Stores text in a 32-byte text field, zero-padded. False when the text is longer than 32
// bytes (the field is then left unchanged); a text of exactly 32 bytes has no terminator.
bool SetFieldText(char (&field)[kDeviceNameChars], std::string_view text);

}  // namespace platform
