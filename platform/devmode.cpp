/*
 * Reads and writes DEVMODE byte buffers by copying, not by casting, so a buffer needs no
 * alignment. Access to the private part goes through one check of the sizes in the header, and the
 * word helpers then check their offset within that part.
 */
#include "platform/devmode.h"

#include <cstring>

namespace platform {

DevMode EmptyDevMode() {
    DevMode devMode;
    std::memset(&devMode, 0, sizeof devMode);
    return devMode;
}

bool ReadDevMode(std::span<const std::uint8_t> buffer, DevMode& out) {
    if (buffer.size() < kDevModePublicSize) return false;
    std::memcpy(&out, buffer.data(), kDevModePublicSize);
    return true;
}

bool WriteDevMode(std::span<std::uint8_t> buffer, const DevMode& devMode) {
    if (buffer.size() < kDevModePublicSize) return false;
    std::memcpy(buffer.data(), &devMode, kDevModePublicSize);
    return true;
}

namespace {

// Offset and size of the private part, or false when the buffer cannot hold what its header
// claims.
bool PrivateBounds(std::span<const std::uint8_t> buffer, std::size_t& offset, std::size_t& size) {
    DevMode header;
    if (!ReadDevMode(buffer, header)) return false;
    offset = header.dmSize;
    size = header.dmDriverExtra;
    // Both values come from 16-bit fields, so the sum cannot wrap. With dmSize 156 and
    // dmDriverExtra 20 the buffer needs 176 bytes. A dmSize below 156 would make the private part
    // overlap the public one.
    return offset >= kDevModePublicSize && offset + size <= buffer.size();
}

}  // namespace

std::span<const std::uint8_t> PrivatePart(std::span<const std::uint8_t> buffer) {
    std::size_t offset = 0;
    std::size_t size = 0;
    if (!PrivateBounds(buffer, offset, size)) return {};
    return buffer.subspan(offset, size);
}

std::span<std::uint8_t> PrivatePart(std::span<std::uint8_t> buffer) {
    std::size_t offset = 0;
    std::size_t size = 0;
    if (!PrivateBounds(buffer, offset, size)) return {};
    return buffer.subspan(offset, size);
}

bool ReadPrivateWord(std::span<const std::uint8_t> buffer, std::size_t offset,
                     std::uint16_t& value) {
    std::span<const std::uint8_t> part = PrivatePart(buffer);
    // The offset is compared first so that the subtraction cannot wrap. In a 20-byte part 18 is
    // the last offset accepted; an empty part accepts none.
    if (offset > part.size() || part.size() - offset < sizeof value) return false;
    std::memcpy(&value, part.data() + offset, sizeof value);
    return true;
}

bool WritePrivateWord(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value) {
    std::span<std::uint8_t> part = PrivatePart(buffer);
    if (offset > part.size() || part.size() - offset < sizeof value) return false;
    std::memcpy(part.data() + offset, &value, sizeof value);
    return true;
}

std::string FieldText(const char (&field)[kDeviceNameChars]) {
    // The search is bounded by the field, since a full-length text has no NUL.
    const void* end = std::memchr(field, '\0', kDeviceNameChars);
    std::size_t length = end != nullptr
                             ? static_cast<std::size_t>(static_cast<const char*>(end) - field)
                             : kDeviceNameChars;
    return std::string(field, length);
}

bool SetFieldText(char (&field)[kDeviceNameChars], std::string_view text) {
    if (text.size() > kDeviceNameChars) return false;
    // Zeroing first removes the tail of a longer old text.
    std::memset(field, 0, kDeviceNameChars);
    if (!text.empty()) std::memcpy(field, text.data(), text.size());
    return true;
}

}  // namespace platform
