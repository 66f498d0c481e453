// The two-call file list and the delete command against a scripted printer.
#include <cstring>
#include <optional>
#include <string>

#include "tessaly_fixture.h"

namespace tessaly_test {
namespace {

using namespace testsupport;
using tessaly_test::PrintTo;

// Runs the file list and delete calls against a port that holds a script of expected resets,
// writes and reads. A list takes two calls: with a null buffer the command is written and a
// two-byte count is read back, and with a buffer the entries are read, 64 bytes each or 128 in the
// extended form. A delete writes a command followed by the list entry and reads a 32-byte reply.
// Each test opens the printer and loads the script before it makes the call, because the script
// also fixes the time-outs and the time each step takes.
const Bytes kList64{0x1B, 0x69, 0x46, 0x4C, 0x00};
const Bytes kList128{0x1B, 0x69, 0x46, 0x6C, 0x00};

// One call with its script. An empty countOut means the caller's count must come back unchanged,
// as it does in the failing cases.
struct ListCase {
    const char* name;
    bool extended;
    bool withBuffer;  // the second call
    std::uint32_t countIn;
    Script script;
    int32_t expected;
    std::optional<std::uint32_t> countOut;
    std::uint32_t entriesRead = 0;  // bytes the second call must fill
};

// The TEST_F below uses this fixture without a parameter, so it must not call GetParam.
class FileListTest : public TessalyTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FileListTest, FollowsTheScript) {
    const ListCase& c = GetParam();
    OpenPrinter();
    m_port.Expect(c.script);
    std::uint32_t count = c.countIn;
    // The buffer is 16 bytes longer than the entries and filled with 0x5A, so a write past the end
    // shows up in the last check.
    Bytes entries(c.entriesRead + 16, 0x5A);
    // The null pointer is what makes it the first call; the same function serves both.
    void* buffer = c.withBuffer ? entries.data() : nullptr;
    const int32_t result =
        c.extended ? TRGetFileListEx(buffer, &count, 3000) : TRGetFileList(buffer, &count, 3000);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(count, c.countOut.value_or(c.countIn));
    // Entries are compared only on success, since a short read may leave part of the buffer
    // filled. The first call ends with TR_COUNT_READY and skips this.
    if (result == TR_OK) {
        EXPECT_EQ(Slice(entries, 0, c.entriesRead), DataAt(0, c.entriesRead));
    }
    EXPECT_EQ(Slice(entries, c.entriesRead, 16), Bytes(16, 0x5A));
}

// The count is little-endian: bytes 03 01 give 0x0103. Both steps share one budget, so a write
// taking 500 of 3000 ms leaves 2500 ms for reading the count, and a write taking all 3000 ms ends
// the call with no read. In the second call 0xABCD0002 counts as 2, which gives 2 x 64 = 128
// bytes, or 256 in the extended form; 100 bytes out of 128 is a read error.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, FileListTest,
    ::testing::Values(
        // The count is stored zero-extended over whatever the variable held.
        ListCase{
            "FirstCallStoresCount",
            false,
            false,
            0xFFFFFFFFu,
            {Reset(), Write(kList64).Timeout(3000).Takes(500), Read(2, {0x03, 0x01}).Timeout(2500)},
            TR_COUNT_READY,
            0x0103u},
        ListCase{"ExtendedFirstCall",
                 true,
                 false,
                 0,
                 {Reset(), Write(kList128).Timeout(3000), Read(2, {0x02, 0x00}).Timeout(3000)},
                 TR_COUNT_READY,
                 2u},
        ListCase{"NoFiles",
                 false,
                 false,
                 5,
                 {Reset(), Write(kList64), Read(2, {0x00, 0x00})},
                 TR_COUNT_READY,
                 0u},
        // No reset and no write: the entries follow the count on the wire.
        ListCase{"SecondCallReadsEntries",
                 false,
                 true,
                 2,
                 {Read(128, DataAt(0, 128)).Timeout(3000)},
                 TR_OK,
                 std::nullopt,
                 128},
        ListCase{"ExtendedSecondCall",
                 true,
                 true,
                 2,
                 {Read(256, DataAt(0, 256)).Timeout(3000)},
                 TR_OK,
                 std::nullopt,
                 256},
        ListCase{"SecondCallUsesLow16BitsOfCount",
                 false,
                 true,
                 0xABCD0002u,
                 {Read(128, DataAt(0, 128))},
                 TR_OK,
                 std::nullopt,
                 128},
        ListCase{"SecondCallWithNoFiles", false, true, 0, {Read(0)}, TR_OK},
        ListCase{"SecondCallShort",
                 false,
                 true,
                 2,
                 {Read(128, DataAt(0, 100))},
                 TR_ERR_READ,
                 std::nullopt,
                 128},
        ListCase{"WriteUsedTheWholeTimeout",
                 false,
                 false,
                 0,
                 {Reset(), Write(kList64).Takes(3000)},
                 TR_ERR_TIMEOUT},
        ListCase{"WriteFails", false, false, 0, {Reset(), Write(kList64).Returns(0)}, TR_ERR_WRITE},
        ListCase{"CountShort",
                 false,
                 false,
                 0,
                 {Reset(), Write(kList64), Read(2, {0x01})},
                 TR_ERR_READ}),
    CaseNamer());

TEST_F(FileListTest, NullCountIsRefused) {
    OpenPrinter();
    EXPECT_EQ(TRGetFileList(nullptr, nullptr, 1000), TR_ERR_READ);
    // An empty transcript shows that the call was refused before it reached the port.
    EXPECT_TRUE(m_port.Transcript().empty());
}

// ---- Delete -------------------------------------------------------------------------------

// A list entry whose byte 1 is its length; the buffer is 256 bytes whatever that says.
Bytes Entry(std::uint8_t length) {
    // With 256 bytes, even a length byte of 255 stays inside the buffer, so the call can be tested
    // with lengths it must refuse.
    Bytes entry = DataAt(0, 256);
    entry[1] = length;
    return entry;
}

Bytes DeleteCommand(std::uint8_t length) {
    Bytes command = Command('R');
    const Bytes entry = Entry(length);
    // The length counts from the start of the entry, so the length byte itself is sent as well.
    command.insert(command.end(), entry.begin(), entry.begin() + length);
    return command;
}

// The script spells out the command for a given length, so entryLength and the length passed to
// DeleteCommand must agree.
struct DeleteCase {
    const char* name;
    std::uint8_t entryLength;
    Script script;
    int32_t expected;
};

class DeleteFileTest : public TessalyTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteFileTest, FollowsTheScript) {
    OpenPrinter();
    m_port.Expect(GetParam().script);
    const Bytes entry = Entry(GetParam().entryLength);
    EXPECT_EQ(TRDeleteFile(entry.data(), 5000), GetParam().expected);
}

// The budget is 5000 ms for both steps: a write taking 100 ms leaves 4900 ms for the reply. Length
// 128 is the longest accepted and 129 the first refused. A reply with status 0 is a printer error,
// while 20 of its 32 bytes is a read error.
INSTANTIATE_TEST_SUITE_P(
    Tessaly, DeleteFileTest,
    ::testing::Values(
        DeleteCase{"Accepted",
                   40,
                   {Reset(), Write(DeleteCommand(40)).Timeout(5000).Takes(100),
                    Read(32, Reply(1)).Timeout(4900)},
                   TR_OK},
        DeleteCase{
            "LongestEntry", 128, {Reset(), Write(DeleteCommand(128)), Read(32, Reply(1))}, TR_OK},
        DeleteCase{
            "Refused", 40, {Reset(), Write(DeleteCommand(40)), Read(32, Reply(0))}, TR_ERR_PRINTER},
        DeleteCase{"WriteUsedTheWholeTimeout",
                   40,
                   {Reset(), Write(DeleteCommand(40)).Takes(5000)},
                   TR_ERR_TIMEOUT},
        DeleteCase{"ShortReply",
                   40,
                   {Reset(), Write(DeleteCommand(40)), Read(32, Slice(Reply(1), 0, 20))},
                   TR_ERR_READ},
        DeleteCase{"WriteFails", 40, {Reset(), Write(DeleteCommand(40)).Returns(0)}, TR_ERR_WRITE},
        // Longer than any list entry: refused rather than cut, so nothing reaches the printer.
        DeleteCase{"EntryLongerThan128", 129, {}, TR_ERR_WRITE},
        DeleteCase{"EntryLength255", 255, {}, TR_ERR_WRITE}),
    CaseNamer());

TEST_F(DeleteFileTest, EntryOfLength40WritesExactly44Bytes) {
    OpenPrinter();
    m_port.Expect({Reset(), Write(DeleteCommand(40)), Read(32, Reply(1))});
    const Bytes entry = Entry(40);
    EXPECT_EQ(TRDeleteFile(entry.data(), 5000), TR_OK);
    // Checks the size as a plain number, apart from the DeleteCommand helper: 4 command bytes and
    // 40 entry bytes.
    EXPECT_EQ(m_port.Written().size(), 44u);
}

TEST_F(DeleteFileTest, NullEntryIsRefused) {
    OpenPrinter();
    // A missing entry counts as a write error, whereas a missing count in the list call is a read
    // error.
    EXPECT_EQ(TRDeleteFile(nullptr, 5000), TR_ERR_WRITE);
    EXPECT_TRUE(m_port.Transcript().empty());
}

}  // namespace
}  // namespace tessaly_test
