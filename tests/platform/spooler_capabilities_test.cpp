// DocumentProperties and DeviceCapabilities of the described spooler.
#include <cstring>

#include "spooler_fixture.h"

namespace {

using namespace platform;
using platform_test::SpoolerTest;

// Opens the family queue and keeps its default settings before each test, so the tests can compare
// what DocumentProperties returns with the queue's own bytes. GoogleTest skips the test body after
// a fatal failure in SetUp, so a body can rely on an open handle and a filled m_default.
class DocumentPropertiesTest : public SpoolerTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", m_handle), SpoolerResult::Ok);
        PrinterInfo info;
        ASSERT_EQ(Spooler().GetPrinter(m_handle, 2, info), SpoolerResult::Ok);
        m_default = info.devMode;
    }

    PrinterHandle m_handle;
    std::vector<std::uint8_t> m_default;
};

TEST_F(DocumentPropertiesTest, SizeThenOutputGivesTheQueueDefault) {
    // With no flags the call returns the size needed: the 156-byte header plus the 16 private
    // bytes that the fixture gives this driver, 172 in all.
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, {}, {}, 0), 156 + 16);
    // The 0xCC filling makes any byte the call leaves unwritten show up in the comparison.
    std::vector<std::uint8_t> out(156 + 16, 0xCC);
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, out, {}, DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(out, m_default);

    // One byte short, 171 instead of 172: the call must refuse before it writes, not fill what
    // fits.
    std::vector<std::uint8_t> tooSmall(156 + 15, 0xCC);
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, tooSmall, {}, DM_OUT_BUFFER), -1);
    EXPECT_EQ(tooSmall, std::vector<std::uint8_t>(156 + 15, 0xCC)) << "nothing written";
    // The buffer is large enough here, so it is the additional flag bit that makes the call fail.
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, out, {}, DM_OUT_BUFFER | 4), -1);

    PrinterHandle hidden;
    ASSERT_EQ(Spooler().OpenPrinter("Hidden", hidden), SpoolerResult::Ok);
    // A driver missing from the description has no private size, so just the header remains.
    EXPECT_EQ(Spooler().DocumentProperties(hidden, {}, {}, 0), 156) << "unlisted driver";
    PrinterHandle closed;
    EXPECT_EQ(Spooler().DocumentProperties(closed, {}, {}, 0), -1);
}

TEST_F(DocumentPropertiesTest, InputMergesFlaggedFieldsAndAMatchingPrivatePart) {
    std::vector<std::uint8_t> in = m_default;
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(in, dm));
    // Both orientation and width are changed but one flag is set, which separates the fields that
    // are merged from those ignored.
    dm.dmFields = DM_ORIENTATION;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmPaperWidth = 290;  // not flagged: not taken
    ASSERT_TRUE(WriteDevMode(in, dm));
    ASSERT_TRUE(WritePrivateWord(in, 8, 4));
    ASSERT_TRUE(WritePrivateWord(in, 2, 0x4));

    std::vector<std::uint8_t> out(in.size());
    ASSERT_EQ(Spooler().DocumentProperties(m_handle, out, in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    DevMode merged;
    ASSERT_TRUE(ReadDevMode(out, merged));
    EXPECT_EQ(merged.dmOrientation, DMORIENT_LANDSCAPE);
    // The output carries the input's single flag although the width is still filled in with the
    // queue's 620. A field without its flag is thus not an empty field.
    EXPECT_EQ(merged.dmFields, DM_ORIENTATION);
    EXPECT_EQ(merged.dmPaperWidth, 620);
    std::uint16_t word = 0;
    // No bit of dmFields stands for the private part; it is taken over when its size is the
    // driver's own.
    ASSERT_TRUE(ReadPrivateWord(out, 8, word));
    EXPECT_EQ(word, 4);

    // The output may be the input buffer itself.
    ASSERT_EQ(Spooler().DocumentProperties(m_handle, in, in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(in, out);

    // A private part of another size is another driver's: the default one stays.
    std::vector<std::uint8_t> foreign(156 + 4, 0);
    DevMode header = dm;
    header.dmDriverExtra = 4;
    ASSERT_TRUE(WriteDevMode(foreign, header));
    // These bytes would be easy to spot if any of them reached the output.
    std::memset(foreign.data() + 156, 0xFF, 4);
    ASSERT_EQ(Spooler().DocumentProperties(m_handle, out, foreign, DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_TRUE(std::equal(out.begin() + 156, out.end(), m_default.begin() + 156));

    // Nothing is stored: the queue's default is unchanged.
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(m_handle, 2, info), SpoolerResult::Ok);
    EXPECT_EQ(info.devMode, m_default);
}

TEST_F(DocumentPropertiesTest, InputShorterThanItsHeaderSaysIsRefused) {
    std::vector<std::uint8_t> out(m_default.size());
    // The header still declares 156 + 16 bytes but 171 are there, so trusting it would read past
    // the end.
    std::vector<std::uint8_t> truncated(m_default.begin(), m_default.end() - 1);
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, out, truncated, DM_IN_BUFFER | DM_OUT_BUFFER),
              -1);
    // Too short to hold even the 156-byte header.
    std::vector<std::uint8_t> tiny(100, 0);
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, out, tiny, DM_IN_BUFFER), -1);
    std::vector<std::uint8_t> smallHeader = m_default;
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(smallHeader, dm));
    // The buffer has its full length this time; the declared header size alone, 100 instead of
    // 156, is wrong.
    dm.dmSize = 100;
    ASSERT_TRUE(WriteDevMode(smallHeader, dm));
    EXPECT_EQ(Spooler().DocumentProperties(m_handle, out, smallHeader, DM_IN_BUFFER), -1);
}

// Uses the base fixture because these calls go by queue name and need no handle.
TEST_F(SpoolerTest, DeviceCapabilitiesCountsAndFillsPaperLists) {
    // An empty output buffer asks for the number of entries. The port may be given or left empty,
    // and the queue name is matched without case.
    EXPECT_EQ(
        Spooler().DeviceCapabilities("LS-820 Office", "socket://127.0.0.1:9101", DC_PAPERS, {}, {}),
        3);
    EXPECT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERSIZE, {}, {}), 3);
    EXPECT_EQ(Spooler().DeviceCapabilities("ls-820 office", "", DC_PAPERNAMES, {}, {}), 3);

    std::vector<std::uint8_t> numbers(3 * 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERS, numbers, {}), 3);
    std::uint16_t number[3];
    std::memcpy(number, numbers.data(), sizeof number);
    EXPECT_EQ(number[0], 256);
    EXPECT_EQ(number[2], 258);

    // Each paper takes two 32-bit numbers, width then length. Indexes 2 and 3 are therefore the
    // second paper's 290 by 900, and index 5 the third paper's length.
    std::vector<std::uint8_t> sizes(3 * 8);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERSIZE, sizes, {}), 3);
    std::int32_t size[6];
    std::memcpy(size, sizes.data(), sizeof size);
    EXPECT_EQ(size[2], 290);
    EXPECT_EQ(size[3], 900);
    EXPECT_EQ(size[5], 2000);

    std::vector<std::uint8_t> names(3 * 64, 0xCC);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERNAMES, names, {}), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(names.data()), "62mm x 100mm");
    // "29mm x 90mm" has 11 characters, so offset 11 of the second entry is its first NUL and
    // offset 63 its last.
    EXPECT_EQ(names[64 + 11], 0) << "padded with NULs";
    EXPECT_EQ(names[64 + 63], 0);
    // The third entry starts at 2 * 64 = 128 and has no terminating NUL, so it is compared by
    // length; reading it as a C string would run off the end.
    EXPECT_EQ(std::string(names.begin() + 128, names.end()), std::string(64, 'N'))
        << "a 64-byte name fills its entry";

    // One byte less than three entries need: the call fails and the filling stays untouched.
    std::vector<std::uint8_t> shortBuffer(3 * 64 - 1, 0xCC);
    EXPECT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", DC_PAPERNAMES, shortBuffer, {}),
              -1);
    EXPECT_EQ(shortBuffer, std::vector<std::uint8_t>(3 * 64 - 1, 0xCC));
}

TEST_F(SpoolerTest, DeviceCapabilitiesFieldsAndFailures) {
    // The return value is the set of flags itself, not a count, so it needs no buffer and is cast
    // to unsigned before masking.
    const int fields = Spooler().DeviceCapabilities("LS-820 Office", "", DC_FIELDS, {}, {});
    ASSERT_GT(fields, 0);
    EXPECT_NE(static_cast<std::uint32_t>(fields) & DM_PAPERSIZE, 0u);
    EXPECT_NE(static_cast<std::uint32_t>(fields) & DM_FORMNAME, 0u);

    EXPECT_EQ(Spooler().DeviceCapabilities("Failing", "", DC_FIELDS, {}, {}), -1);
    // Having no papers is a valid answer of 0, distinct from the -1 of a refused request, even for
    // the same queue.
    EXPECT_EQ(Spooler().DeviceCapabilities("Failing", "", DC_PAPERNAMES, {}, {}), 0);
    // An unlisted driver reports the same fields as the listed one, though it has no papers.
    EXPECT_EQ(Spooler().DeviceCapabilities("Hidden", "", DC_FIELDS, {}, {}), fields);
    EXPECT_EQ(Spooler().DeviceCapabilities("Hidden", "", DC_PAPERNAMES, {}, {}), 0);
    // A queue that cannot be opened still answers: no handle is involved.
    EXPECT_EQ(Spooler().DeviceCapabilities("Locked", "", DC_PAPERS, {}, {}), 3);
    EXPECT_EQ(Spooler().DeviceCapabilities("Nobody", "", DC_PAPERS, {}, {}), -1);
    // The queue exists, so the failure comes from the capability number.
    EXPECT_EQ(Spooler().DeviceCapabilities("LS-820 Office", "", 269, {}, {}), -1);
}

}  // namespace
