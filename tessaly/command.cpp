#include "tessaly/command.h"

namespace tessaly {

bool WriteAll(const void* data, std::uint32_t length, std::uint32_t timeoutMs) {
    std::uint32_t written = 0;
    const int ok = Port().write(data, length, &written, timeoutMs);
    return ok != 0 && written == length;
}

bool ReadExact(void* data, std::uint32_t length, std::uint32_t timeoutMs) {
    std::uint32_t got = 0;
    const int ok = Port().read(data, length, &got, timeoutMs);
    return ok != 0 && got == length;
}

std::array<std::uint8_t, 4> ChunkLength(std::uint32_t count) {
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

}  // namespace tessaly
