// The four short commands: initialise, status, mode change and restart.
#include "tessaly/command.h"
#include "tessaly/library_state.h"
#include "tessaly/status_reply.h"
#include "tessaly/tessaly.h"
#include "tessaly/time_budget.h"

namespace {

// Each read of the mode-change reply waits this long, or what is left of the caller's time.
constexpr std::uint32_t kModeChangeReadMs = 2000;

std::int32_t SendCommandOnly(const tessaly::Command& command, std::uint32_t timeoutMs) {
    if (!tessaly::IsInitialized()) return TR_ERR_NOT_INIT;
    return tessaly::ResetAndWrite(command, timeoutMs);
}

}  // namespace

extern "C" {

TESSALY_API int32_t TRCmdInit(uint32_t timeoutMs) {
    return SendCommandOnly(tessaly::kCmdInitialise, timeoutMs);
}

TESSALY_API int32_t TRCmdReStart(uint32_t timeoutMs) {
    return SendCommandOnly(tessaly::kCmdRestart, timeoutMs);
}

TESSALY_API int32_t TRGetStatus(StatusReply* reply, uint32_t timeoutMs) {
    using namespace tessaly;
    const std::uint32_t start = Ticks();
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (reply == nullptr) return TR_ERR_READ;
    if (ResetAndWrite(kCmdStatus, timeoutMs) != TR_OK) return TR_ERR_WRITE;
    const std::int32_t left = TimeLeft(start, timeoutMs, Ticks());
    if (left <= 0) return TR_ERR_TIMEOUT;
    return ReadExact(reply, kReplySize, static_cast<std::uint32_t>(left)) ? TR_OK : TR_ERR_READ;
}

TESSALY_API int32_t TRCmdModeChange(uint32_t timeoutMs) {
    using namespace tessaly;
    if (!IsInitialized()) return TR_ERR_NOT_INIT;
    if (ResetAndWrite(kCmdModeChange, timeoutMs) != TR_OK) return TR_ERR_WRITE;

    // The printer may answer in pieces; gather them until the reply is whole or the caller's
    // time is up. The clock starts after the write, and no read waits past that time. A read
    // that fails at once means the line is gone, so the reply stays incomplete without
    // waiting out the time.
    ReplyCollector collector;
    const std::uint32_t start = Ticks();
    if (Elapsed(start, Ticks()) >= timeoutMs) return TR_ERR_WRITE;
    bool complete = false;
    do {
        const ReadEnd end =
            collector.ReadOnce(WithinBudget(kModeChangeReadMs, start, timeoutMs, Ticks()));
        if (end == ReadEnd::PortFailed) return TR_ERR_WRITE;
        complete = end == ReadEnd::Complete;
    } while (!complete && collector.Count() < kReplySize && Elapsed(start, Ticks()) < timeoutMs);

    if (collector.Count() != kReplySize) return TR_ERR_WRITE;
    return Accepted(collector.Reply()) ? TR_OK : TR_ERR_PRINTER;
}

}  // extern "C"
