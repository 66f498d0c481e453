// Opening a printer and the four short commands, checked byte for byte on a scripted port.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "tessaly_fixture.h"

namespace tessaly_test {
namespace {

using namespace testsupport;
using tessaly_test::PrintTo;

// ---- Before any printer is opened ---------------------------------------------------------

struct UnopenedCase {
    const char* name;
    // Takes no arguments, so calls with quite different signatures fit one table; each lambda
    // supplies its own.
    std::function<int32_t()> call;
};

class UnopenedTest : public TessalyTest, public ::testing::WithParamInterface<UnopenedCase> {};

// Outputs for the calls in the table below. They live at namespace scope so that the lambdas can
// reach them without captures, and the test refills them before each call, so nothing carries over
// from one case to the next.
StatusReply g_reply;
uint32_t g_count;
std::array<std::uint8_t, 256> g_buffer;

TEST_P(UnopenedTest, ReturnsNotInitAndTouchesNothing) {
    // Known fill values: a call that cleared or wrote its outputs before noticing that no printer
    // is open would change them and fail the checks after the call.
    std::memset(&g_reply, 0x5A, sizeof g_reply);
    g_count = 7;
    g_buffer.fill(0x5A);
    // The script is empty: any port call, the reset included, fails the test.
    EXPECT_EQ(GetParam().call(), TR_ERR_NOT_INIT);
    EXPECT_TRUE(m_port.Transcript().empty());
    EXPECT_EQ(g_reply.ackFlag, 0x5A);
    EXPECT_EQ(g_count, 7u);
    EXPECT_EQ(g_buffer[0], 0x5A);
}

// The file calls take the size by pointer, so it has to be an object with an address and not a
// literal.
const std::uint32_t kSize = 100;
const Bytes kHeader = HeaderBytes(64);
const Bytes kData = DataAt(0, 100);

// One entry for each way a command can be called before TRInitPrinter. TRGetFileList appears
// twice, with a null buffer and with a real one, so that neither form gets past the check for an
// opened printer.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, UnopenedTest,
    ::testing::Values(
        UnopenedCase{"CmdInit", [] { return TRCmdInit(1000); }},
        UnopenedCase{"CmdReStart", [] { return TRCmdReStart(5000); }},
        UnopenedCase{"GetStatus", [] { return TRGetStatus(&g_reply, 1000); }},
        UnopenedCase{"CmdModeChange", [] { return TRCmdModeChange(5000); }},
        UnopenedCase{"SendFile",
                     [] {
                         // Header, data and size are all usable here. On an opened printer
                         // TRSendFile answers a null one, or a size of 0, with TR_ERR_WRITE, which
                         // would hide whether the missing open was noticed first.
                         return TRSendFile(kHeader.data(), kData.data(), &kSize, &g_reply, 1000,
                                           ProgressRecorder::Callback);
                     }},
        UnopenedCase{"SendFileEx",
                     [] {
                         // The Ex form is told the header length; 64 is the length kHeader was
                         // built with.
                         return TRSendFileEx(kHeader.data(), 64, kData.data(), &kSize, &g_reply,
                                             1000, ProgressRecorder::Callback);
                     }},
        UnopenedCase{"GetFileListFirst", [] { return TRGetFileList(nullptr, &g_count, 1000); }},
        UnopenedCase{"GetFileListSecond",
                     [] { return TRGetFileList(g_buffer.data(), &g_count, 1000); }},
        UnopenedCase{"GetFileListEx", [] { return TRGetFileListEx(nullptr, &g_count, 1000); }},
        UnopenedCase{"ReceiveFile",
                     [] {
                         return TRReceiveFile(kHeader.data(), g_buffer.data(), &kSize, &g_reply,
                                              1000, ProgressRecorder::Callback);
                     }},
        UnopenedCase{"ReceiveFileEx",
                     [] {
                         return TRReceiveFileEx(kHeader.data(), 64, g_buffer.data(), &kSize,
                                                &g_reply, 1000, ProgressRecorder::Callback);
                     }},
        UnopenedCase{"DeleteFile", [] { return TRDeleteFile(kHeader.data(), 1000); }}),
    CaseNamer());

// ---- Opening ------------------------------------------------------------------------------

using InitPrinterTest = TessalyTest;

TEST_F(InitPrinterTest, OpensThenResetsAndPassesThePortInformationThrough) {
    std::array<std::uint8_t, 10> portInfo{};
    // A successful open is followed by a reset before TRInitPrinter returns.
    m_port.Expect({Open(kPrinter), Reset()});
    EXPECT_EQ(TRInitPrinter(kPrinter, portInfo.data()), TR_OK);
    // Compares addresses, not contents: the port must be handed the caller's own buffer and not a
    // copy of it.
    EXPECT_EQ(m_port.LastPassThrough(), portInfo.data());
}

TEST_F(InitPrinterTest, FailedFirstOpenLeavesTheLibraryUnopened) {
    // No Reset is scripted, since a port that did not open must not be reset. The 0 is what the
    // scripted open returns.
    m_port.Expect({Open(kPrinter, 0)});
    EXPECT_EQ(TRInitPrinter(kPrinter, nullptr), TR_ERR_OPEN);
    EXPECT_EQ(TRCmdInit(1000), TR_ERR_NOT_INIT);
}

// A failed open also gives up the printer opened before it. If "first" stayed in use, a caller who
// overlooked the error would send the commands and files meant for "second" to the wrong printer.
TEST_F(InitPrinterTest, FailedLaterOpenLeavesNoPrinterOpened) {
    OpenPrinter("first");
    m_port.Expect({Open("second", 0)});
    EXPECT_EQ(TRInitPrinter("second", nullptr), TR_ERR_OPEN);

    // Nothing asked for "second" may reach "first": every command is refused untouched.
    const std::size_t calls = m_port.Transcript().size();
    EXPECT_EQ(TRCmdInit(1000), TR_ERR_NOT_INIT);
    StatusReply reply{};
    EXPECT_EQ(TRGetStatus(&reply, 1000), TR_ERR_NOT_INIT);
    const std::uint32_t size = 10;
    const Bytes data = DataAt(0, 10);
    EXPECT_EQ(TRSendFile(kHeader.data(), data.data(), &size, nullptr, 1000, nullptr),
              TR_ERR_NOT_INIT);
    // The count was taken after the failed open, so whatever that open recorded is already in it.
    // Equal sizes mean that the three refused commands added no port call.
    EXPECT_EQ(m_port.Transcript().size(), calls);
    // Settles the first script before another is set, and stops here if it did not hold, as the
    // reopening below would then prove nothing.
    ASSERT_TRUE(m_port.Verify());

    // A later open that succeeds serves again.
    m_port.Expect({Open("first"), Reset()});
    // "first" was opened earlier in this test, yet it goes through open and reset again: nothing
    // of the earlier opening is reused.
    EXPECT_EQ(TRInitPrinter("first", nullptr), TR_OK);
}

TEST_F(InitPrinterTest, ClosedPrinterTakesNoCommandUntilOpenedAgain) {
    OpenPrinter("first");
    EXPECT_EQ(TRClosePrinter(), TR_OK);
    EXPECT_EQ(TRCmdInit(1000), TR_ERR_NOT_INIT);
    StatusReply reply{};
    EXPECT_EQ(TRGetStatus(&reply, 1000), TR_ERR_NOT_INIT);
    // Covers the close as well as the two refused commands: TRClosePrinter succeeds without adding
    // a call to the transcript.
    EXPECT_TRUE(m_port.Transcript().empty());

    OpenPrinter("second");
    // A command starts with its own reset, apart from the one made while opening, and then writes
    // its bytes with the caller's time-out.
    m_port.Expect({Reset(), Write(Command('I')).Timeout(1000)});
    EXPECT_EQ(TRCmdInit(1000), TR_OK);
}

TEST_F(InitPrinterTest, NamesLongerThan259BytesAreRefusedWithoutTouchingAnything) {
    OpenPrinter("first");
    // The two sides of the limit. The terminating null is not counted: 259 characters, which fill
    // 260 bytes with it, are accepted, and 260 characters are refused.
    const std::string longest(259, 'n');
    const std::string tooLong(260, 'n');

    EXPECT_EQ(TRInitPrinter(tooLong.c_str(), nullptr), TR_ERR_OPEN);
    // A null name gets the same answer as one that is too long, again without a port call.
    EXPECT_EQ(TRInitPrinter(nullptr, nullptr), TR_ERR_OPEN);
    EXPECT_TRUE(m_port.Transcript().empty());

    // Refused like a port that failed to open: "first" no longer answers for anyone.
    const std::uint32_t size = 10;
    const Bytes data = DataAt(0, 10);
    EXPECT_EQ(TRSendFile(kHeader.data(), data.data(), &size, nullptr, 1000, nullptr),
              TR_ERR_NOT_INIT);
    EXPECT_TRUE(m_port.Transcript().empty());

    // The refusals above do not last: a name of exactly the greatest length opens the port, and
    // the port receives it uncut.
    m_port.Expect({Open(longest), Reset()});
    EXPECT_EQ(TRInitPrinter(longest.c_str(), nullptr), TR_OK);
}

// ---- Commands without a reply -------------------------------------------------------------

struct ShortCommandCase {
    const char* name;
    // Fits the commands whose only argument is the time-out in milliseconds.
    int32_t (*call)(uint32_t);
    Script writeOutcome;  // the command write and how it ends
    int32_t expected;
};

class ShortCommandTest : public TessalyTest,
                         public ::testing::WithParamInterface<ShortCommandCase> {};

TEST_P(ShortCommandTest, WritesTheCommandWithTheCallersTimeout) {
    OpenPrinter();
    // The reset comes before the command in every case, so it is added here and the table holds
    // only what follows it.
    m_port.Expect(Join({{Reset()}, GetParam().writeOutcome}));
    // The cases that succeed script their write with Timeout(4321), so a command that used a fixed
    // time-out of its own would fail them.
    EXPECT_EQ(GetParam().call(4321), GetParam().expected);
}

// No read is scripted for these commands. TR_OK therefore means that the command bytes went out,
// and says nothing about whether the printer carried the command out.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, ShortCommandTest,
    ::testing::Values(
        ShortCommandCase{"InitSent", TRCmdInit, {Write(Command('I')).Timeout(4321)}, TR_OK},
        ShortCommandCase{"RestartSent", TRCmdReStart, {Write(Command('m')).Timeout(4321)}, TR_OK},
        ShortCommandCase{
            "InitWriteFails", TRCmdInit, {Write(Command('I')).Returns(0)}, TR_ERR_WRITE},
        // A port that reports success for fewer bytes than asked still failed the write.
        ShortCommandCase{"RestartShortWrite",
                         TRCmdReStart,
                         {Write(Command('m')).Returns(1).Counts(3)},
                         TR_ERR_WRITE}),
    CaseNamer());

// ---- Status -------------------------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Tick count when the call begins, in milliseconds; a value close to 2^32 makes the counter
    // wrap during the call.
    std::uint32_t clockStart;
    Script script;  // after the reset
    int32_t expected;
    bool filled;  // the caller's buffer holds Reply(1, 0x200, 9)
};

class GetStatusTest : public TessalyTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(GetStatusTest, ReadsTheReplyInTheTimeLeft) {
    OpenPrinter();
    m_clock.Set(GetParam().clockStart);
    m_port.Expect(Join({{Reset()}, GetParam().script}));
    StatusReply reply;
    // Filled with a pattern so that the match below can come only from bytes the call stored.
    std::memset(&reply, 0x5A, sizeof reply);
    EXPECT_EQ(TRGetStatus(&reply, 1000), GetParam().expected);
    if (GetParam().filled) {
        const Bytes expected = Reply(1, 0x200, 9);
        EXPECT_EQ(0, std::memcmp(&reply, expected.data(), 32));
        EXPECT_EQ(TRStatusWindowSize(&reply), 0x200u);
        // The product id is not among the arguments given to Reply above; 0x1234 is what Reply
        // puts in by itself.
        EXPECT_EQ(TRStatusProductId(&reply), 0x1234u);
    }
}

// The caller's 1000 ms cover the write and the read together. A write that takes 200 ms leaves 800
// for the read, and one that takes all 1000 leaves nothing, so no read is made. In the wrap case
// the clock starts 100 ms before the wrap and stands at 200 after the write; unsigned subtraction
// still gives 300 ms elapsed, hence 700 for the read. There is a single read: 31 bytes are an
// error at once, not a first piece.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, GetStatusTest,
    ::testing::Values(
        StatusCase{"Reply",
                   5000,
                   {Write(Command('S')).Timeout(1000).Takes(200),
                    Read(32, Reply(1, 0x200, 9)).Timeout(800)},
                   TR_OK,
                   true},
        // The counter wraps between the start tick and the read: 300 ms went by, not 2^32.
        StatusCase{"ReplyAcrossTickWrap",
                   0xFFFFFF9Cu,
                   {Write(Command('S')).Timeout(1000).Takes(300),
                    Read(32, Reply(1, 0x200, 9)).Timeout(700)},
                   TR_OK,
                   true},
        StatusCase{"WriteUsedTheWholeTimeout",
                   5000,
                   {Write(Command('S')).Takes(1000)},
                   TR_ERR_TIMEOUT,
                   false},
        StatusCase{"WriteFails", 5000, {Write(Command('S')).Returns(0)}, TR_ERR_WRITE, false},
        StatusCase{"ShortReply",
                   5000,
                   {Write(Command('S')), Read(32, Slice(Reply(1), 0, 31))},
                   TR_ERR_READ,
                   false}),
    CaseNamer());

// The printer is open, so the refusal comes from the null pointer alone. No script is set, so even
// the reset would be an unexpected call.
TEST_F(GetStatusTest, NullReplyIsRefusedBeforeAnythingIsSent) {
    OpenPrinter();
    EXPECT_EQ(TRGetStatus(nullptr, 1000), TR_ERR_READ);
}

// ---- Mode change --------------------------------------------------------------------------

struct ModeChangeCase {
    const char* name;
    // Budget for the whole command. It varies between cases because the time-out of each read
    // depends on what is left of it.
    std::uint32_t timeout;
    Script script;  // after the reset
    int32_t expected;
};

class ModeChangeTest : public TessalyTest, public ::testing::WithParamInterface<ModeChangeCase> {};

TEST_P(ModeChangeTest, GathersTheReply) {
    OpenPrinter();
    m_port.Expect(Join({{Reset()}, GetParam().script}));
    EXPECT_EQ(TRCmdModeChange(GetParam().timeout), GetParam().expected);
}

// Complete 32-byte replies that differ in the flag, 1 or 0. Cases cut them into pieces with Slice,
// whose last two arguments are offset and length: (0, 20) and (20, 12) make up one reply.
const Bytes kAccepted = Reply(1);
const Bytes kRefused = Reply(0);

// A read waits 2000 ms or what is left of the budget, whichever is less: with 3000 ms the first
// read gets 2000 and the second 1000. Each read asks for 32 bytes even when only 12 are missing,
// so two pieces of 20 make 40, which is refused. TR_ERR_PRINTER needs a complete reply with the
// refusing flag; a missing, short or overlong reply gives TR_ERR_WRITE, where TRGetStatus would
// answer TR_ERR_READ to a short one. With a time-out of 0 the command is still written, but no
// read follows.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, ModeChangeTest,
    ::testing::Values(
        ModeChangeCase{"Accepted",
                       5000,
                       {Write(Command('M')).Timeout(5000), Read(32, kAccepted).Timeout(2000)},
                       TR_OK},
        ModeChangeCase{"Refused",
                       5000,
                       {Write(Command('M')).Timeout(5000), Read(32, kRefused).Timeout(2000)},
                       TR_ERR_PRINTER},
        // Each read waits 2000 ms; the pieces add up to one reply.
        ModeChangeCase{
            "TwoPieces",
            5000,
            {Write(Command('M')), Read(32, Slice(kAccepted, 0, 20)).Timeout(2000).Takes(2000),
             Read(32, Slice(kAccepted, 20, 12)).Timeout(2000).Takes(2000)},
            TR_OK},
        ModeChangeCase{"TwoPiecesRefused",
                       5000,
                       {Write(Command('M')), Read(32, Slice(kRefused, 0, 20)).Takes(2000),
                        Read(32, Slice(kRefused, 20, 12)).Takes(2000)},
                       TR_ERR_PRINTER},
        ModeChangeCase{"TimeoutZero", 0, {Write(Command('M')).Timeout(0)}, TR_ERR_WRITE},
        // The last read waits only what is left of the time-out; a reply still short then is
        // a write error.
        ModeChangeCase{
            "ShortWhenTimeRunsOut",
            5000,
            {Write(Command('M')), Read(32, Slice(kAccepted, 0, 10)).Takes(2000),
             Read(32, Slice(kAccepted, 10, 5)).Takes(2000), Read(32).Timeout(1000).Takes(1000)},
            TR_ERR_WRITE},
        ModeChangeCase{"NoReadPastTheTimeout",
                       3000,
                       {Write(Command('M')).Timeout(3000), Read(32).Timeout(2000).Takes(2000),
                        Read(32, Slice(kAccepted, 0, 10)).Timeout(1000).Takes(1000)},
                       TR_ERR_WRITE},
        ModeChangeCase{"TimeoutShorterThanOneRead",
                       500,
                       {Write(Command('M')).Timeout(500), Read(32, kAccepted).Timeout(500)},
                       TR_OK},
        ModeChangeCase{"PortReportsCompleteButShort",
                       5000,
                       {Write(Command('M')), Read(32, Slice(kAccepted, 0, 31)).Returns(1)},
                       TR_ERR_WRITE},
        ModeChangeCase{"MoreThan32Bytes",
                       5000,
                       {Write(Command('M')), Read(32, Slice(kAccepted, 0, 20)).Takes(100),
                        Read(32, Slice(kAccepted, 0, 20)).Returns(1)},
                       TR_ERR_WRITE},
        ModeChangeCase{"WriteFails", 5000, {Write(Command('M')).Returns(0)}, TR_ERR_WRITE},
        // A read that fails at once with nothing means the line is gone: no further read.
        ModeChangeCase{
            "LineLost", 5000, {Write(Command('M')), Read(32).Timeout(2000)}, TR_ERR_WRITE},
        ModeChangeCase{"LineLostAfterPartOfTheReply",
                       5000,
                       {Write(Command('M')), Read(32, Slice(kAccepted, 0, 20)), Read(32)},
                       TR_ERR_WRITE},
        // A read that ran its whole time-out is a silent printer: the wait goes on.
        ModeChangeCase{"SilentReadKeepsWaiting",
                       5000,
                       {Write(Command('M')), Read(32).Takes(2000), Read(32, kAccepted)},
                       TR_OK}),
    CaseNamer());

}  // namespace
}  // namespace tessaly_test
