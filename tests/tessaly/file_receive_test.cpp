// TRReceiveFile and TRReceiveFileEx against a scripted printer.
#include <cstring>

#include "transfer_script.h"

namespace tessaly_test {
namespace {

using namespace testsupport;

// Receives a file from a scripted printer and checks the result, the data, the progress reports
// and the reply handed back. Each case sets the clock, clears the progress recorder, loads the
// script and makes one plain or extended call. In a script the printer answers the header with a
// window, the data arrives in chunks of up to 512 bytes, each asked for by writing its length, and
// a further reply follows the window. The guard bytes sit behind the destination to show any write
// past the expected size.
constexpr std::size_t kGuard = 16;

class ReceiveFileTest : public TessalyTest, public ::testing::WithParamInterface<TransferCase> {};

// One body serves every case in the table; what differs is held in the TransferCase, including
// which of the two functions is called.
TEST_P(ReceiveFileTest, FollowsTheScript) {
    const TransferCase& c = GetParam();
    OpenPrinter();
    // Time moves by what the script's steps are said to take, so the time-outs in the script can
    // be exact numbers.
    m_clock.Set(c.clockStart);
    // The callback is passed without any context, so its record is static and would otherwise
    // still hold the previous case's calls. Calls are counted from 1: a stop at call 2 lets the
    // report of 0 percent pass and cancels after the first chunk.
    ProgressRecorder::Clear(c.stopAtCall);
    m_port.Expect(c.script);

    const Bytes header = HeaderBytes(c.headerLength);
    // Everything starts as 0x5A, both the data area and the 16 guard bytes behind it.
    Bytes destination(c.size + kGuard, 0x5A);
    StatusReply reply;
    // The fill makes a reply that was not written recognisable, as needed for cases that fail
    // before a reply is accepted.
    std::memset(&reply, 0x5A, sizeof reply);
    const int32_t result =
        c.extended ? TRReceiveFileEx(header.data(), c.headerLength, destination.data(), &c.size,
                                     &reply, c.timeout, ProgressRecorder::Callback)
                   : TRReceiveFile(header.data(), destination.data(), &c.size, &reply, c.timeout,
                                   ProgressRecorder::Callback);

    EXPECT_EQ(result, c.expected);
    // Cases without a progress list leave the reports unchecked. An empty list is a check of its
    // own: the callback must not have been called.
    if (c.progress) {
        EXPECT_EQ(ProgressRecorder::seen, *c.progress);
    }
    ExpectHandedReply(reply, c.replyTag);
    // A transfer that was begun must also be ended on the failing paths. When the begin itself
    // fails, both counts stay at 0.
    EXPECT_EQ(m_port.EndTransferCalls(), m_port.BegunTransfers());
    // A failed receive may leave part of the file in the destination, so the data is compared only
    // on success.
    if (result == TR_OK) {
        EXPECT_EQ(Slice(destination, 0, c.size), DataAt(0, c.size));
    }
    // Checked after failures too. With 700 bytes expected and a window of 4096, the last chunk
    // must be cut to 188 bytes.
    EXPECT_EQ(Slice(destination, c.size, kGuard), Bytes(kGuard, 0x5A))
        << "written past the expected size";
}

std::vector<TransferCase> ReceiveCases() {
    const Script start = TransferStart('U');
    // A case without a size receives 1300 bytes. Percentages are rounded down: 512 of 1300 is 39,
    // 1024 is 78. Each reply after a window adds one more report with the same figure. Chunk times
    // add up against the budget: two chunks of 6000 ms make 12000, past a budget of 10000. A
    // window of 0 before all the data has arrived ends as a time-out. When a later reply is
    // refused or short, the caller keeps the last one accepted, so replyTag stays 1.
    return {
        // The reply after a window is one read with the time left as its time-out.
        {.name = "WindowLargerThanExpectedSize",
         .size = 700,
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 1000)},
                         ReceiveWindow(0, 700),
                         {Read(32, Reply(1, 0, 2)).Timeout(9000), EndTransfer()}}),
         .progress = Percentages{0, 73, 100, 100},
         .replyTag = 2},
        // The time left is taken once, after the first reply, not again for later windows;
        // each reply read still ends with the caller's budget (8500 ms after a 500 ms window).
        {.name = "SeveralWindows",
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(512, 1, 2000, 1000)},
                         ReceiveWindow(0, 512, 500),
                         {Read(32, Reply(1, 1000, 2)).Timeout(8500).Takes(500)},
                         ReceiveWindow(512, 788),
                         {Read(32, Reply(1, 0, 3)).Timeout(8000), EndTransfer()}}),
         .progress = Percentages{0, 39, 39, 78, 100, 100},
         .replyTag = 3},
        // No read waits past the caller's budget: not a chunk, not the extended first reply.
        {.name = "ChunkReadEndsWithTheCallersBudget",
         .size = 700,
         .timeout = 3000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 1500), Write(Le32(512)).Timeout(kIoMs),
                          Read(512).Timeout(1500).Takes(1500), EndTransfer()}}),
         .expected = TR_ERR_READ,
         .progress = Percentages{0},
         .replyTag = 1},
        {.name = "ExtendedFirstReplyEndsWithTheCallersBudget",
         .timeout = 10000,
         .script =
             Join({start, {Header(100), Read(32).Timeout(10000).Takes(10000), EndTransfer()}}),
         .expected = TR_ERR_READ,
         .progress = Percentages{0},
         .extended = true,
         .headerLength = 100},
        {.name = "ExtendedWaitsLongerForFirstReply",
         .script = Join({start,
                         {Header(100), Granted(4096, 1, 64000)},
                         ReceiveWindow(0, 1300),
                         {Read(32, Reply(1, 0, 2)).Timeout(1200000), EndTransfer()}}),
         .replyTag = 2,
         .extended = true,
         .headerLength = 100},
        {.name = "TimeRunsOutBetweenHeaderAndFirstReply",
         .timeout = 5000,
         .script =
             Join({start, {Header(64, 5000), Write(Command('I')).Timeout(5000), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0}},
        {.name = "InitialiseWriteFailsWhenTimeRunsOut",
         .timeout = 5000,
         .script = Join({start, {Header(64, 5000), Write(Command('I')).Returns(0), EndTransfer()}}),
         .expected = TR_ERR_WRITE},
        // The initialise command gathered by the port and never sent is a failed write.
        {.name = "InitialiseGatheredAndLostWhenTimeRunsOut",
         .timeout = 5000,
         .script = Join({start, {Header(64, 5000), Write(Command('I')), EndTransfer().Returns(0)}}),
         .expected = TR_ERR_WRITE},
        {.name = "NoTimeLeftAfterFirstReply",
         .timeout = 5000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 5000), Write(Command('I')).Timeout(5000),
                          EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1},
        // Unlike the send, the receive leaves the ending to Finish: ChunkLength 0 comes first.
        {.name = "WindowZeroHalfWay",
         .size = 1024,
         .script = Join({start,
                         {Header(), Granted(512, 1)},
                         ReceiveWindow(0, 512),
                         {Read(32, Reply(1, 0, 2)), Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 50, 50},
         .replyTag = 2},
        {.name = "HeaderGrantsNoWindow",
         .script = Join({start, {Header(), Granted(0, 1), Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 0},
         .replyTag = 1},
        // Unlike the send, a budget gone inside a window is terminated with ChunkLength 0.
        {.name = "BudgetGoneInsideWindow",
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         ReceiveWindow(0, 1024, 6000),
                         {Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 39, 78},
         .replyTag = 1},
        {.name = "CancelAfterFirstChunk",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         ReceiveWindow(0, 512),
                         {Abort(), EndTransfer()}}),
         .expected = TR_CANCELLED,
         .progress = Percentages{0, 39},
         .replyTag = 1,
         .stopAtCall = 2},
        {.name = "ShortDataChunk",
         .script = Join({start,
                         {Header(), Granted(4096, 1), Write(Le32(512)), Read(512, DataAt(0, 100)),
                          EndTransfer()}}),
         .expected = TR_ERR_READ,
         .replyTag = 1},
        {.name = "HeaderWriteFails",
         .script = Join({start, {Header().Returns(0), EndTransfer()}}),
         .expected = TR_ERR_WRITE},
        {.name = "FirstReplyRefused",
         .script = Join({start, {Header(), Read(32, Reply(0, 4096, 1)), EndTransfer()}}),
         .expected = TR_ERR_PRINTER},
        {.name = "LaterReplyShort",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         ReceiveWindow(0, 1300),
                         {Read(32, Slice(Reply(1, 0, 2), 0, 31)), EndTransfer()}}),
         .expected = TR_ERR_READ,
         .replyTag = 1},
        // The reply after a window may wait the whole budget in one read; a read that fails
        // at once ends the receive there.
        {.name = "LineLostWhileAwaitingReply",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         ReceiveWindow(0, 1300),
                         {Read(32).Timeout(1200000), EndTransfer()}}),
         .expected = TR_ERR_READ,
         .progress = Percentages{0, 39, 78, 100},
         .replyTag = 1},
        {.name = "BeginFails",
         .script = {Reset(), BeginTransfer(kPrinter, 0)},
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{}},
    };
}

// GoogleTest needs a different name for each case, made of letters, digits and underscores.
// ValuesIn copies the cases, so the returned vector need not live on.
INSTANTIATE_TEST_SUITE_P(Tessaly, ReceiveFileTest, ::testing::ValuesIn(ReceiveCases()),
                         CaseNamer());

// Runs outside the case table. No script is loaded, so these calls must return before any port
// step.
TEST_F(ReceiveFileTest, RefusesWhatCannotBeReceivedBeforeTouchingThePort) {
    OpenPrinter();
    const Bytes header = HeaderBytes(64);
    Bytes destination(10);
    const std::uint32_t size = 10;
    const std::uint32_t empty = 0;
    // A size of 0 is refused like a missing one; there is no empty receive that succeeds.
    EXPECT_EQ(TRReceiveFile(header.data(), destination.data(), &empty, nullptr, 1000, nullptr),
              TR_ERR_READ);
    EXPECT_EQ(TRReceiveFile(header.data(), nullptr, &size, nullptr, 1000, nullptr), TR_ERR_READ);
    EXPECT_EQ(TRReceiveFile(header.data(), destination.data(), nullptr, nullptr, 1000, nullptr),
              TR_ERR_READ);
    // The header is what would be written, so its absence is a write error, while a missing
    // destination or size is a read error.
    EXPECT_EQ(TRReceiveFileEx(nullptr, 64, destination.data(), &size, nullptr, 1000, nullptr),
              TR_ERR_WRITE);
    // One check after all four calls is enough, because a port step made by any of them would
    // still be in the transcript.
    EXPECT_TRUE(m_port.Transcript().empty());
}

}  // namespace
}  // namespace tessaly_test
