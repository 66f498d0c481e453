// TRSendFile and TRSendFileEx against a scripted printer: every write, every read time-out,
// every clock step and every progress report.
#include <cstring>

#include "transfer_script.h"

namespace tessaly_test {
namespace {

using namespace testsupport;

// Sends a file to a scripted printer and checks the result, each step on the port, the progress
// reports and the last reply handed back. A send writes a command and a header, reads a reply that
// grants a window, fills the window with chunks of up to 512 bytes, each behind its length, and
// then waits for the next reply. The scripts cover windows of different sizes, cancelling, lost
// lines, refused replies and budgets that run out. The clock, the progress recorder and the script
// must be set before the call, since all three steer it.
class SendFileTest : public TessalyTest, public ::testing::WithParamInterface<TransferCase> {};

// The body makes one call per case and then only compares; all timing and printer behaviour comes
// from the case's script.
TEST_P(SendFileTest, FollowsTheScript) {
    const TransferCase& c = GetParam();
    OpenPrinter();
    // Cases near the top of the 32-bit range make the tick count wrap. 0xFFFFF830 is 2000 ms
    // before the wrap: the first reply takes 1500 ms and the first chunk 1000 ms, so the count
    // passes 0 during that chunk. Elapsed time must come from an unsigned difference to stay
    // right.
    m_clock.Set(c.clockStart);
    // The stop number chooses where the cancel falls. For 1300 bytes in one window, call 1 comes
    // before the header, call 2 after the first chunk, call 5 after the read of the reply and call
    // 6 at the finish, when the transfer has already been ended.
    ProgressRecorder::Clear(c.stopAtCall);
    // The script lists the steps in order, with the time-out expected for a step and the time it
    // takes. Those times move the clock and so decide what is left for later steps.
    m_port.Expect(c.script);

    const Bytes header = HeaderBytes(c.headerLength);
    // The same pattern, starting at the same offset, is used in the scripts, so a chunk sent from
    // a wrong position does not match.
    const Bytes data = DataAt(0, c.size);
    StatusReply reply;
    // Filled so that a reply left untouched can be told from one that was copied in.
    std::memset(&reply, 0x5A, sizeof reply);
    // The extended form takes the header length and also waits longer for the last reply of a
    // large file: with 4,000,000 bytes its reads get 6000 ms where the plain form keeps 2000.
    const int32_t result = c.extended
                               ? TRSendFileEx(header.data(), c.headerLength, data.data(), &c.size,
                                              &reply, c.timeout, ProgressRecorder::Callback)
                               : TRSendFile(header.data(), data.data(), &c.size, &reply, c.timeout,
                                            ProgressRecorder::Callback);

    EXPECT_EQ(result, c.expected);
    // No list means the reports are not checked; an empty one means there must be none, as when
    // the transfer cannot begin, the command fails or the time-out is 0.
    if (c.progress) {
        EXPECT_EQ(ProgressRecorder::seen, *c.progress);
    }
    // replyTag is the tag of the last reply that was accepted. A later reply that is refused, too
    // long or incomplete does not replace it: after a good reply with tag 1 and a refused one with
    // tag 2, the caller still holds 1.
    ExpectHandedReply(reply, c.replyTag);
    // Every begun transfer is ended exactly once (the port reports a second end itself).
    EXPECT_EQ(m_port.EndTransferCalls(), m_port.BegunTransfers());
}

// A complete closing reply: status 1, window 0, tag 2. Cases cut it into slices to let it arrive
// in pieces, for example 20 bytes and then 12.
const Bytes kLast = Reply(1, 0, 2);

std::vector<TransferCase> SendCases() {
    const Script start = TransferStart('D');
    return {
        {.name = "ThreeChunksInOneLargeWindow",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(0, 2), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100},
         .replyTag = 2},
        {.name = "FinalReplyGrantingMoreEndsNormally",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(4096, 2), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100},
         .replyTag = 2},
        {.name = "WindowsSmallerAndLargerThanAChunk",
         .script = Join({start,
                         {Header(), Granted(300, 1)},
                         SendWindow(0, 300),
                         {Granted(1000, 2)},
                         SendWindow(300, 1000),
                         {Granted(0, 3), EndTransfer()}}),
         .progress = Percentages{0, 23, 23, 23, 62, 100, 100, 100},
         .replyTag = 3},
        {.name = "ExtendedHeaderLength",
         .script = Join({start,
                         {Header(80), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(0, 2), EndTransfer()}}),
         .replyTag = 2,
         .extended = true,
         .headerLength = 80},
        // Each read waits 2000 ms and the reply's two pieces are joined.
        {.name = "LastReplyInTwoPieces",
         .script =
             Join({start,
                   {Header(), Granted(4096, 1)},
                   SendWindow(0, 1300),
                   {Read(32, Slice(kLast, 0, 20)).Timeout(2000).Takes(2000),
                    Read(32, Slice(kLast, 20, 12)).Timeout(2000).Takes(2000), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100, 100},
         .replyTag = 2},
        // The printer stops granting before all data is sent: the transfer is ended at once,
        // then the terminating ChunkLength 0 follows.
        {.name = "WindowZeroHalfWay",
         .size = 1024,
         .script = Join({start,
                         {Header(), Granted(512, 1)},
                         SendWindow(0, 512),
                         {Granted(0, 2), EndTransfer(), Abort()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 50, 50, 50},
         .replyTag = 2},
        // A printer that grants nothing for the header sends no further reply to wait for.
        {.name = "HeaderGrantsNoWindow",
         .script = Join({start, {Header(), Granted(0, 1), EndTransfer(), Abort()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 0},
         .replyTag = 1},
        {.name = "TerminatingWriteFails",
         .size = 1024,
         .script = Join({start,
                         {Header(), Granted(512, 1)},
                         SendWindow(0, 512),
                         {Granted(0, 2), EndTransfer(), Abort().Returns(0)}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 2},
        {.name = "CancelBeforeHeader",
         .script = Join({start, {Abort(), EndTransfer()}}),
         .expected = TR_CANCELLED,
         .progress = Percentages{0},
         .stopAtCall = 1},
        {.name = "CancelAfterFirstChunk",
         .script = Join(
             {start, {Header(), Granted(4096, 1)}, SendWindow(0, 512), {Abort(), EndTransfer()}}),
         .expected = TR_CANCELLED,
         .progress = Percentages{0, 39},
         .replyTag = 1,
         .stopAtCall = 2},
        // Data still to come: a stop while a window's reply is awaited ends the transfer.
        {.name = "CancelWhileAwaitingAWindowReply",
         .size = 1024,
         .script = Join({start,
                         {Header(), Granted(512, 1)},
                         SendWindow(0, 512),
                         {Granted(512, 2), Abort(), EndTransfer()}}),
         .expected = TR_CANCELLED,
         .progress = Percentages{0, 50, 50},
         .replyTag = 1,
         .stopAtCall = 3},
        // Every byte is out: the printer stores the file whatever the caller says now, so its
        // accepted last reply makes the send a success, not a cancelled one.
        {.name = "CancelAfterTheLastChunkStillSends",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(0, 2), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100},
         .replyTag = 2,
         .stopAtCall = 4},
        {.name = "CancelWhileAwaitingTheLastReplyStillSends",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32, kLast), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100},
         .replyTag = 2,
         .stopAtCall = 5},
        {.name = "CancelAtFinishAfterTheLastReplyStillSends",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(0, 2), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100},
         .replyTag = 2,
         .stopAtCall = 6},
        // After the stop the last reply is awaited one more reply time-out: in time it counts.
        {.name = "LastReplyAfterTheCancelStillSends",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Timeout(2000).Takes(2000),
                          Read(32, kLast).Timeout(2000).Takes(1900), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100},
         .replyTag = 2,
         .stopAtCall = 5},
        // ... and not past it: the wait ends 2000 ms after the stop, as cancelled.
        {.name = "NoLastReplyWithinAReplyTimeoutOfTheCancel",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Timeout(2000).Takes(2000),
                          Read(32, Slice(kLast, 0, 10)).Timeout(2000).Takes(1500),
                          Read(32).Timeout(500).Takes(500), Abort(), EndTransfer()}}),
         .expected = TR_CANCELLED,
         .progress = Percentages{0, 39, 78, 100, 100},
         .replyTag = 1,
         .stopAtCall = 5},
        // The port gathers writes inside a transfer and sends them later; when it reports at
        // the end that some never went out, the send is a write failure, whatever the step
        // that found the line gone would have said.
        {.name = "GatheredWritesLostFoundAtTheReplyRead",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Timeout(2000), EndTransfer().Returns(0)}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 1},
        {.name = "GatheredHeaderLostFoundAtTheFirstReply",
         .script = Join({start, {Header(), Read(32).Timeout(2000), EndTransfer().Returns(0)}}),
         .expected = TR_ERR_WRITE},
        {.name = "GatheredTerminatorLostAfterCancel",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 512),
                         {Abort(), EndTransfer().Returns(0)}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 1,
         .stopAtCall = 2},
        {.name = "GatheredWritesLostIsNeverASuccess",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Granted(0, 2), EndTransfer().Returns(0)}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 2},
        {.name = "BeginFails",
         .script = {Reset(), BeginTransfer(kPrinter, 0).Timeout(2000)},
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{}},
        {.name = "CommandWriteFails",
         .script = {Reset(), BeginTransfer(kPrinter), Write(Command('D')).Returns(0),
                    EndTransfer()},
         .expected = TR_ERR_WRITE,
         .progress = Percentages{}},
        {.name = "HeaderWriteShort",
         .script = Join({start, {Header().Returns(1).Counts(63), EndTransfer()}}),
         .expected = TR_ERR_WRITE,
         .progress = Percentages{0}},
        {.name = "HeaderRefused",
         .script = Join({start, {Header(), Read(32, Reply(2, 4096, 1)), EndTransfer()}}),
         .expected = TR_ERR_PRINTER},
        {.name = "HeaderReplyShort",
         .script =
             Join({start, {Header(), Read(32, Slice(Reply(1, 4096, 1), 0, 31)), EndTransfer()}}),
         .expected = TR_ERR_READ},
        {.name = "ChunkLengthWriteFails",
         .script = Join(
             {start, {Header(), Granted(4096, 1), Write(Le32(512)).Returns(0), EndTransfer()}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 1},
        {.name = "ChunkDataWriteShort",
         .script = Join({start,
                         {Header(), Granted(4096, 1), Write(Le32(512)),
                          Write(DataAt(0, 512)).Returns(0).Counts(100), EndTransfer()}}),
         .expected = TR_ERR_WRITE,
         .replyTag = 1},
        {.name = "LaterReplyRefused",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32, Reply(0, 0, 2)), EndTransfer()}}),
         .expected = TR_ERR_PRINTER,
         .replyTag = 1},
        {.name = "LaterReplyLongerThan32Bytes",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32, Slice(kLast, 0, 20)), Read(32, Slice(kLast, 0, 20)).Returns(1),
                          EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1},
        {.name = "LaterReplyIncompleteWhenBudgetReached",
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32, Slice(kLast, 0, 10)).Takes(10000), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1},
        // A read that fails at once with nothing (the clock does not move) means the line is
        // gone: the wait ends there, without another read, the callback or a ChunkLength 0.
        {.name = "LineLostWhileAwaitingReply",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Timeout(2000), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 39, 78, 100},
         .replyTag = 1},
        // Bytes that arrived before the loss keep the wait going; the next read tells.
        {.name = "LineLostAfterPartOfTheReply",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32, Slice(kLast, 0, 20)), Read(32), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 39, 78, 100, 100},
         .replyTag = 1},
        // One millisecond short of its time-out is still a failed read, not a silent printer.
        {.name = "ReadFailingJustBeforeItsTimeout",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Takes(1999), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1},
        // A read that ran its whole time-out without a byte is a silent printer: wait on.
        {.name = "SilentReadsKeepWaiting",
         .script =
             Join({start,
                   {Header(), Granted(4096, 1)},
                   SendWindow(0, 1300),
                   {Read(32).Takes(2000), Read(32).Takes(2000), Granted(0, 2), EndTransfer()}}),
         .progress = Percentages{0, 39, 78, 100, 100, 100, 100, 100},
         .replyTag = 2},
        {.name = "SilentReadAcrossTickWrapKeepsWaiting",
         .script = Join({start,
                         {Header(), Granted(4096, 1)},
                         SendWindow(0, 1300),
                         {Read(32).Takes(2000), Granted(0, 2), EndTransfer()}}),
         .replyTag = 2,
         .clockStart = 0xFFFFFC18u},
        // The last reply of a large file is read with 6000 ms: a read failing after 2000 ms
        // did not run its own time-out.
        {.name = "LineLostWhileLargeFileIsStored",
         .size = 4000000,
         .script = Join({start,
                         {Header(), Granted(4000000, 1)},
                         SendWindow(0, 4000000),
                         {Read(32).Timeout(6000).Takes(2000), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1,
         .extended = true},
        // No read waits past the caller's budget: the first reply gets what is left of 1500 ms,
        // and a reply wait 1400 ms into a 3000 ms budget reads for 1600 ms, not 2000.
        {.name = "FirstReplyReadEndsWithTheCallersBudget",
         .timeout = 1500,
         .script = Join({start, {Header(), Read(32).Timeout(1500).Takes(1500), EndTransfer()}}),
         .expected = TR_ERR_READ,
         .progress = Percentages{0}},
        {.name = "ReplyWaitEndsWithTheCallersBudget",
         .timeout = 3000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 500)},
                         SendWindow(0, 1300, 300),
                         {Read(32, Slice(kLast, 0, 10)).Timeout(1600).Takes(1600), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 39, 78, 100, 100},
         .replyTag = 1},
        {.name = "TimeoutZero",
         .timeout = 0,
         .script = Join({start, {EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{}},
        // The command used up the budget: Finish stops the transfer before the header.
        {.name = "NoTimeLeftAfterCommand",
         .timeout = 1000,
         .script = Join({TransferStart('D', 500), {Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0}},
        // Inside a window the printer expects data: no ChunkLength 0 is written.
        {.name = "BudgetGoneInsideWindow",
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 1000)},
                         SendWindow(0, 1024, 5000),
                         {EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 39, 78},
         .replyTag = 1},
        {.name = "BudgetGoneBetweenWindows",
         .size = 1024,
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(512, 1)},
                         SendWindow(0, 512, 10001),
                         {Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 50},
         .replyTag = 1},
        {.name = "BudgetReachedExactlyBetweenWindows",
         .size = 1024,
         .timeout = 10000,
         .script =
             Join({start, {Header(), Granted(512, 1)}, SendWindow(0, 512, 10000), {EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 50},
         .replyTag = 1},
        // The time left after the header (6000 of 10000) is compared with the time elapsed
        // since the start, so the transfer stops after 6500 ms.
        {.name = "BudgetIsTheTimeLeftAfterTheHeader",
         .size = 1024,
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(512, 1, 2000, 4000)},
                         SendWindow(0, 512),
                         {Granted(512, 2, 2000, 1500)},
                         SendWindow(512, 512, 1000),
                         {Abort(), EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .progress = Percentages{0, 50, 50, 50, 100},
         .replyTag = 2},
        {.name = "TickWrapsDuringTransfer",
         .timeout = 10000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 1500)},
                         SendWindow(0, 1300, 1000),
                         {Granted(0, 2, 2000, 500), EndTransfer()}}),
         .replyTag = 2,
         .clockStart = 0xFFFFF830u},
        {.name = "BudgetRunsOutAcrossTickWrap",
         .timeout = 3000,
         .script = Join({start,
                         {Header(), Granted(4096, 1, 2000, 500)},
                         SendWindow(0, 1024, 1500),
                         {EndTransfer()}}),
         .expected = TR_ERR_TIMEOUT,
         .replyTag = 1,
         .clockStart = 0xFFFFFC18u},
        // While the printer stores 4,000,000 bytes it may take 6000 ms per read to answer;
        // the reply to an earlier window is still awaited 2000 ms per read.
        {.name = "ExtendedLastReplyOfLargeFile",
         .size = 4000000,
         .script = Join({start,
                         {Header(), Granted(2000000, 1)},
                         SendWindow(0, 2000000),
                         {Granted(2000000, 2)},
                         SendWindow(2000000, 2000000),
                         {Read(32, Slice(Reply(1, 0, 3), 0, 16)).Timeout(6000).Takes(6000),
                          Read(32, Slice(Reply(1, 0, 3), 16, 16)).Timeout(6000), EndTransfer()}}),
         .replyTag = 3,
         .extended = true},
        {.name = "PlainLastReplyOfLargeFile",
         .size = 4000000,
         .script = Join({start,
                         {Header(), Granted(4000000, 1)},
                         SendWindow(0, 4000000),
                         {Granted(0, 2, 2000), EndTransfer()}}),
         .replyTag = 2},
    };
}

// The budget counts every step since the start. In BudgetIsTheTimeLeftAfterTheHeader the first
// reply takes 4000 ms, which leaves 6000 as the limit. The second reply brings the elapsed time to
// 5500, still below it, and the next chunk to 6500, so the send stops although all 1024 bytes have
// gone out. In BudgetRunsOutAcrossTickWrap 500 ms and two chunks of 1500 ms make 3500, past the
// 3000 allowed, with the wrap inside the first chunk.
INSTANTIATE_TEST_SUITE_P(Tessaly, SendFileTest, ::testing::ValuesIn(SendCases()), CaseNamer());

// Uses the fixture without a parameter, so GetParam is not available here. With no script loaded,
// a call that got as far as the port would leave a trace in the transcript.
TEST_F(SendFileTest, RefusesWhatCannotBeSentBeforeTouchingThePort) {
    OpenPrinter();
    const Bytes header = HeaderBytes(64);
    const Bytes data = DataAt(0, 10);
    const std::uint32_t size = 10;
    // An empty file cannot be sent: the size is read through the pointer, and 0 is refused like a
    // null pointer.
    const std::uint32_t empty = 0;
    StatusReply reply{};
    // Every refusal of a send is a write error, whichever argument is at fault. The receive
    // differs: there a missing buffer or size is a read error.
    EXPECT_EQ(TRSendFile(header.data(), data.data(), &empty, &reply, 1000, nullptr), TR_ERR_WRITE);
    // The extended form must make the same check itself; its header length of 64 is valid, so the
    // empty size is what gets refused.
    EXPECT_EQ(TRSendFileEx(header.data(), 64, data.data(), &empty, &reply, 1000, nullptr),
              TR_ERR_WRITE);
    EXPECT_EQ(TRSendFile(nullptr, data.data(), &size, &reply, 1000, nullptr), TR_ERR_WRITE);
    EXPECT_EQ(TRSendFile(header.data(), nullptr, &size, &reply, 1000, nullptr), TR_ERR_WRITE);
    EXPECT_EQ(TRSendFile(header.data(), data.data(), nullptr, &reply, 1000, nullptr), TR_ERR_WRITE);
    // Looks back over all the calls above at once, since the transcript would keep a step made by
    // any of them.
    EXPECT_TRUE(m_port.Transcript().empty());
}

// The reply buffer and the callback are both optional. Without a callback nothing can cancel the
// send, so it runs to the final reply or to an error.
TEST_F(SendFileTest, WorksWithoutReplyBufferOrCallback) {
    OpenPrinter();
    // The window of 4096 is larger than the file, so a single chunk of 100 bytes is sent and its
    // length is written as 100, not 512.
    m_port.Expect(Join({TransferStart('D'),
                        {Header(), Granted(4096, 1)},
                        SendWindow(0, 100),
                        {Granted(0, 2), EndTransfer()}}));
    const Bytes header = HeaderBytes(64);
    const Bytes data = DataAt(0, 100);
    const std::uint32_t size = 100;
    // The replies are still read and judged when no buffer is given; they are just not handed
    // back, so the result is the one thing to check besides the script.
    EXPECT_EQ(TRSendFile(header.data(), data.data(), &size, nullptr, 10000, nullptr), TR_OK);
}

}  // namespace
}  // namespace tessaly_test
