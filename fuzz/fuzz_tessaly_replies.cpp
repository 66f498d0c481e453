// Tessaly's handling of what a printer sends: the input is the printer's side of the wire.
// Every write succeeds; every read takes the next bytes of the input (a short read when they
// run out, as a silent printer would give). The first byte picks the command: send, list,
// receive, status or delete. The tick counter moves on every port call, so each budget ends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "navrelio/navrelio.h"
#include "tessaly/tessaly.h"
#include "tessaly/testing_hooks.h"

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_left = 0;
std::uint32_t g_ticks = 0;

int Open(const char*, void*) {
    return 1;
}
int Write(const void*, std::uint32_t length, std::uint32_t* written, std::uint32_t) {
    g_ticks += 5;
    if (written != nullptr) *written = length;
    return 1;
}
int Read(void* buffer, std::uint32_t length, std::uint32_t* read, std::uint32_t timeoutMs) {
    const std::size_t n = length < g_left ? length : g_left;
    if (n > 0) std::memcpy(buffer, g_data, n);
    g_data += n;
    g_left -= n;
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
    g_ticks += n == length ? 5 : timeoutMs;  // a short read waited out its time-out
    return n == length ? 1 : 0;
}
int Reset() {
    return 1;
}
int Begin(const char*, std::uint32_t, std::uint32_t) {
    return 1;
}
int End() {
    return 1;
}

const NavrelioPortOps kOps = {Open, Write, Read, Reset, Begin, End};

std::int32_t Progress(std::uint32_t) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    tessaly::ResetStateForTesting();
    tessaly::SetPortOpsForTesting(&kOps);
    tessaly::SetTickSourceForTesting([] { return g_ticks; });
    const std::uint8_t command = data[0];
    // The caller's size for send and receive: up to 64 KiB, from the next two bytes.
    const std::uint32_t callerSize = 1u + data[1] + 256u * data[2];
    g_data = data + 3;
    g_left = size - 3;
    g_ticks = 0;
    if (TRInitPrinter("LS-820", nullptr) != TR_OK) return 0;

    std::uint8_t header[128] = {0x90, 128};
    StatusReply reply{};
    switch (command % 6) {
        case 0: {
            std::vector<std::uint8_t> payload(callerSize, 0x55);
            TRSendFileEx(header, sizeof header, payload.data(), &callerSize, &reply, 60000,
                         Progress);
            break;
        }
        case 1:
        case 2: {
            // The count the printer announces decides the buffer, as a careful caller does.
            const bool extended = command % 6 == 2;
            std::uint32_t count = 0;
            const std::int32_t first = extended ? TRGetFileListEx(nullptr, &count, 3000)
                                                : TRGetFileList(nullptr, &count, 3000);
            if (first != TR_COUNT_READY) break;
            std::vector<std::uint8_t> entries((count & 0xFFFF) * (extended ? 128u : 64u) + 1);
            extended ? TRGetFileListEx(entries.data(), &count, 3000)
                     : TRGetFileList(entries.data(), &count, 3000);
            break;
        }
        case 3: {
            std::vector<std::uint8_t> destination(callerSize);
            TRReceiveFileEx(header, sizeof header, destination.data(), &callerSize, &reply, 60000,
                            Progress);
            break;
        }
        case 4:
            TRGetStatus(&reply, 1000);
            TRCmdModeChange(3000);
            break;
        case 5: {
            std::uint8_t entry[128] = {0, 64};
            TRDeleteFile(entry, 2000);
            break;
        }
    }
    tessaly::SetPortOpsForTesting(nullptr);
    return 0;
}
