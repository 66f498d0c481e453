// Deleting the stored file a file-list entry names.
#include <array>
#include <cstdint>
#include <cstring>

#include "tessaly/command.h"
#include "tessaly/library_state.h"
#include "tessaly/status_reply.h"
#include "tessaly/tessaly.h"
#include "tessaly/time_budget.h"

namespace {

// The longest entry a list holds; byte 1 of an entry gives its own length.
constexpr std::uint32_t kMaxEntryLength = 128;

}  // namespace

extern "C" TESSALY_API int32_t TRDeleteFile(const void* entry, uint32_t timeoutMs) {
    using namespace tessaly;
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (entry == nullptr) return TR_ERR_WRITE;
    const auto* bytes = static_cast<const std::uint8_t*>(entry);
    const std::uint32_t entryLength = bytes[1];
    // Cutting a longer entry would leave the printer waiting for bytes that never come.
    if (entryLength > kMaxEntryLength) return TR_ERR_WRITE;

    std::array<std::uint8_t, kCmdDeleteFile.size() + kMaxEntryLength> command{};
    std::memcpy(command.data(), kCmdDeleteFile.data(), kCmdDeleteFile.size());
    std::memcpy(command.data() + kCmdDeleteFile.size(), bytes, entryLength);
    const auto length = static_cast<std::uint32_t>(kCmdDeleteFile.size() + entryLength);

    Port().reset();
    const std::uint32_t start = Ticks();
    if (!WriteAll(command.data(), length, timeoutMs)) return TR_ERR_WRITE;
    const std::int32_t left = TimeLeft(start, timeoutMs, Ticks());
    if (left <= 0) return TR_ERR_TIMEOUT;
    StatusReply reply{};
    if (!ReadExact(&reply, kReplySize, static_cast<std::uint32_t>(left))) return TR_ERR_READ;
    return Accepted(reply) ? TR_OK : TR_ERR_PRINTER;
}
