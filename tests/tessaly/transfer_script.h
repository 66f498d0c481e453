// Script pieces of the file transfers: the opening of a send or a receive, windows of chunks,
// the printer's replies and the terminating ChunkLength 0.
#pragma once

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tessaly_fixture.h"

namespace tessaly_test {

inline constexpr std::uint32_t kIoMs = 2000;

// Reset, begin the transfer with the opened printer's name, write the command letter.
inline Script TransferStart(char letter, std::uint32_t commandTakes = 0) {
    return {testsupport::Reset(), testsupport::BeginTransfer(kPrinter).Timeout(kIoMs),
            testsupport::Write(Command(letter)).Timeout(kIoMs).Takes(commandTakes)};
}

inline PortStep Header(std::uint32_t length = 64, std::uint32_t takes = 0) {
    return testsupport::Write(HeaderBytes(length)).Timeout(kIoMs).Takes(takes);
}

// The printer accepts and grants window bytes; the reply is read in one piece.
inline PortStep Granted(std::uint32_t window, std::uint8_t tag, std::uint32_t timeout = kIoMs,
                        std::uint32_t takes = 0) {
    return testsupport::Read(32, Reply(1, window, tag)).Timeout(timeout).Takes(takes);
}

// The ChunkLength 0 that ends a transfer early.
inline PortStep Abort() {
    return testsupport::Write(Le32(0)).Timeout(kIoMs);
}

// A window of the send: ChunkLength and data for each chunk of at most 512 bytes; each data
// write takes dataTakes ms.
inline Script SendWindow(std::uint32_t offset, std::uint32_t count, std::uint32_t dataTakes = 0) {
    Script steps;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(512, count - done);
        steps.push_back(testsupport::Write(Le32(n)).Timeout(kIoMs));
        steps.push_back(
            testsupport::Write(DataAt(offset + done, n)).Timeout(kIoMs).Takes(dataTakes));
        done += n;
    }
    return steps;
}

// A window of the receive: ChunkLength written, then the chunk read.
inline Script ReceiveWindow(std::uint32_t offset, std::uint32_t count,
                            std::uint32_t readTakes = 0) {
    Script steps;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(512, count - done);
        steps.push_back(testsupport::Write(Le32(n)).Timeout(kIoMs));
        steps.push_back(
            testsupport::Read(n, DataAt(offset + done, n)).Timeout(kIoMs).Takes(readTakes));
        done += n;
    }
    return steps;
}

using Percentages = std::vector<std::uint32_t>;

// One scripted transfer and what must come of it.
struct TransferCase {
    std::string name;
    std::uint32_t size = 1300;
    std::uint32_t timeout = 1200000;
    Script script;
    int32_t expected = TR_OK;
    std::optional<std::vector<std::uint32_t>> progress;  // unset: not checked
    int replyTag = -1;   // tag of the last reply handed to the caller; -1: buffer untouched
    int stopAtCall = 0;  // the callback answers 0 at this call (from 1)
    bool extended = false;
    std::uint32_t headerLength = 64;
    std::uint32_t clockStart = 1000;
};

inline void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

// The caller's reply buffer holds the reply tagged tag, or (tag -1) is as it was (0x5A).
inline void ExpectHandedReply(const StatusReply& reply, int tag) {
    if (tag < 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reply);
        EXPECT_TRUE(std::all_of(bytes, bytes + 32, [](std::uint8_t b) { return b == 0x5A; }))
            << "the caller's reply buffer was written";
        return;
    }
    EXPECT_EQ(reply.ackFlag, 1);
    EXPECT_EQ(reply.reserved28[3], tag) << "not the last accepted reply";
}

}  // namespace tessaly_test
