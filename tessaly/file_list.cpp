// The printer's list of stored files, read in two calls: first the count, then the entries.
#include <cstdint>

#include "tessaly/command.h"
#include "tessaly/library_state.h"
#include "tessaly/tessaly.h"
#include "tessaly/time_budget.h"

namespace tessaly {
namespace {

std::int32_t GetFileList(const ListCommand& command, std::uint32_t entrySize, void* entries,
                         std::uint32_t* count, std::uint32_t timeoutMs) {
    const std::uint32_t start = Ticks();
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (count == nullptr) return TR_ERR_READ;

    if (entries != nullptr) {
        // The entries follow the count on the wire; the count is 16 bits there, so only the
        // low 16 bits of the caller's variable count.
        const std::uint32_t length = (*count & 0xFFFFu) * entrySize;
        return ReadExact(entries, length, timeoutMs) ? TR_OK : TR_ERR_READ;
    }

    if (ResetAndWrite(command, timeoutMs) != TR_OK) return TR_ERR_WRITE;
    const std::int32_t left = TimeLeft(start, timeoutMs, Ticks());
    if (left <= 0) return TR_ERR_TIMEOUT;
    std::uint8_t wire[2] = {};
    if (!ReadExact(wire, sizeof wire, static_cast<std::uint32_t>(left))) return TR_ERR_READ;
    *count = static_cast<std::uint32_t>(wire[0]) | (static_cast<std::uint32_t>(wire[1]) << 8);
    return TR_COUNT_READY;
}

}  // namespace
}  // namespace tessaly

extern "C" {

TESSALY_API int32_t TRGetFileList(void* entries, uint32_t* count, uint32_t timeoutMs) {
    return tessaly::GetFileList(tessaly::kCmdList64, 64, entries, count, timeoutMs);
}

TESSALY_API int32_t TRGetFileListEx(void* entries, uint32_t* count, uint32_t timeoutMs) {
    return tessaly::GetFileList(tessaly::kCmdList128, 128, entries, count, timeoutMs);
}

}  // extern "C"
