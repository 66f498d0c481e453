/*
 * Reads from the port and treats a short read as a failure, even when the port reports success.
 */
#include "tessaly/command.h"

namespace tessaly {

bool ReadExact(void* data, std::uint32_t length, std::uint32_t timeoutMs) {
    std::uint32_t got = 0;
    const int ok = Port().read(data, length, &got, timeoutMs);
    return ok != 0 && got == length;
}

}  // namespace tessaly
