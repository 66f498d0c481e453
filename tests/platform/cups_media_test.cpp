// The CUPS back end's mapping of media to papers and DEVMODEs, and the user's lpoptions file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/cups_media.h"
#include "platform/lpoptions.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::detail::CupsPaper;
using platform::detail::PapersOfMedia;

// Returns a pointer into the caller's vector, so the result holds only while that vector lives and
// does not grow. A media that is not listed gives nullptr, and callers check for it or dereference
// only media already found.
const CupsPaper* ByMedia(const std::vector<CupsPaper>& papers, const std::string& media) {
    auto it = std::find_if(papers.begin(), papers.end(),
                           [&](const CupsPaper& p) { return p.media == media; });
    return it == papers.end() ? nullptr : &*it;
}

TEST(CupsMedia, PapersCarryNamesSizesAndNumbersThatDoNotDependOnTheQueue) {
    // Six names go in. The one that is not a media name and the second A4 drop out, which leaves 6
    // - 2 = 4 papers.
    const std::vector<std::string> media = {"custom_62x100mm_62x100mm", "iso_a4_210x297mm",
                                            "not a media name",         "custom_29x90mm_29x90mm",
                                            "iso_a4_210x297mm",         "na_letter_8.5x11in"};
    const auto papers = PapersOfMedia(media);
    ASSERT_EQ(papers.size(), 4u);  // the unknown name and the repeated one left out
    EXPECT_EQ(papers[0].media, "custom_62x100mm_62x100mm");  // the queue's order is kept

    // Sizes are in tenths of a millimetre. 62 mm becomes 620; inches are multiplied by 254, so 8.5
    // in gives 2159 and 11 in gives 2794.
    struct Case {
        const char* media;
        const char* name;
        int width, length;
    };
    for (const Case& c : {Case{"custom_62x100mm_62x100mm", "62x100mm", 620, 1000},
                          Case{"custom_29x90mm_29x90mm", "29x90mm", 290, 900},
                          Case{"iso_a4_210x297mm", "A4", 2100, 2970},
                          Case{"na_letter_8.5x11in", "Letter", 2159, 2794}}) {
        const CupsPaper* paper = ByMedia(papers, c.media);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(paper, nullptr) << c.media;
        EXPECT_EQ(paper->name, c.name);
        EXPECT_EQ(paper->width, c.width) << c.media;
        EXPECT_EQ(paper->length, c.length) << c.media;
    }
    // A4 and Letter keep the standard Windows paper numbers, 9 and 1, rather than a number made
    // from the media name.
    EXPECT_EQ(ByMedia(papers, "iso_a4_210x297mm")->number, 9);
    EXPECT_EQ(ByMedia(papers, "na_letter_8.5x11in")->number, 1);

    // Another queue with the same media in another order, among others: the same numbers.
    const auto other = PapersOfMedia(
        {"custom_50x30mm_50x30mm", "custom_29x90mm_29x90mm", "custom_62x100mm_62x100mm"});
    // The 50x30 mm media is new here, so it meets only the lower bound. The other two must match
    // the numbers from the first list although their positions differ.
    for (const CupsPaper& paper : other) {
        if (const CupsPaper* same = ByMedia(papers, paper.media)) {
            EXPECT_EQ(paper.number, same->number) << paper.media;
        }
        // Windows leaves the numbers from 256 up to drivers for their own papers, so a custom size
        // must not fall among the standard ones below that.
        EXPECT_GE(paper.number, 256);
    }
}

// A queue may list any number of sizes: far more than there are paper numbers must still end,
// keep the first kMaxCupsPapers in the queue's order and give each its own number.
TEST(CupsMedia, AFloodOfSizesEndsAtTheCapWithDistinctNumbers) {
    std::vector<std::string> media;
    for (int i = 0; i < 40000; ++i) {
        media.push_back("custom_" + std::to_string(i) + "_" + std::to_string(10 + i % 300) + "x" +
                        std::to_string(10 + i / 300) + "mm");
    }
    const auto papers = PapersOfMedia(media);
    ASSERT_EQ(papers.size(), platform::detail::kMaxCupsPapers);
    std::set<std::uint16_t> numbers;
    for (std::size_t i = 0; i < papers.size(); ++i) {
        ASSERT_EQ(papers[i].media, media[i]);
        numbers.insert(papers[i].number);
    }
    EXPECT_EQ(numbers.size(), papers.size());
}

// Sizes the media table wraps or gives as zero would overflow or fit no DEVMODE field: such
// media are left out, and as a queue's default they set no size.
TEST(CupsMedia, SizesOutsideWhatADevModeHoldsAreLeftOut) {
    struct Case {
        const char* media;
        bool kept;
    };
    const Case cases[] = {
        {"custom_x_2147483647x1mm", false},  // wraps to a negative width
        {"custom_x_21474836x1mm", false},    // 2147483600 hundredths: rounding would overflow
        {"om_x_3000000x5in", false},         // wraps in inches
        {"custom_x_0x0mm", false},           // no size at all
        {"custom_x_3276x10mm", true},        // the largest width a DEVMODE holds
        {"custom_x_3277x10mm", false},       // one millimetre more
        {"custom_x_0.1x0.1mm", true},        // the smallest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        const auto papers = PapersOfMedia({c.media});
        EXPECT_EQ(papers.size(), c.kept ? 1u : 0u);
        for (const CupsPaper& paper : papers) {
            EXPECT_GE(paper.width, 1);
            EXPECT_LE(paper.width, platform::detail::kMaxPaperTenths);
        }
        platform::DevMode devMode{};
        ASSERT_TRUE(platform::ReadDevMode(
            platform::detail::CupsDefaultDevMode("Q", {}, c.media, 0, {}), devMode));
        EXPECT_EQ((devMode.dmFields & platform::DM_PAPERWIDTH) != 0, c.kept);
        if (c.kept) {
            EXPECT_GT(devMode.dmPaperWidth, 0);
        }
    }
}

TEST(CupsMedia, DefaultDevModeFollowsTheDefaultMediaAndOrientation) {
    const auto papers = PapersOfMedia({"custom_62x100mm_62x100mm", "custom_29x90mm_29x90mm"});
    // The fill is not zero, so a copied private part can be told from the zeros expected further
    // down when none is passed in.
    const std::vector<std::uint8_t> privateData(platform::detail::kCupsPrivateSize, 0x5A);

    // A media of the queue: number, size and form name; landscape from orientation 4.
    auto buffer = platform::detail::CupsDefaultDevMode("LS820", papers, "custom_29x90mm_29x90mm", 4,
                                                       privateData);
    // The public part takes 156 bytes and the private part follows directly, so buffer[156] is the
    // first private byte.
    ASSERT_EQ(buffer.size(), 156u + platform::detail::kCupsPrivateSize);
    platform::DevMode devMode{};
    ASSERT_TRUE(platform::ReadDevMode(buffer, devMode));
    EXPECT_EQ(devMode.dmSize, 156);
    EXPECT_EQ(devMode.dmDriverExtra, platform::detail::kCupsPrivateSize);
    EXPECT_EQ(platform::FieldText(devMode.dmDeviceName), "LS820");
    EXPECT_NE(devMode.dmFields & platform::DM_PAPERSIZE, 0u);
    // The field is a signed 16-bit number. Without the cast a paper number such as 40000 would
    // read back as -25536 and never match.
    EXPECT_EQ(static_cast<std::uint16_t>(devMode.dmPaperSize),
              ByMedia(papers, "custom_29x90mm_29x90mm")->number);
    EXPECT_EQ(devMode.dmPaperWidth, 290);
    EXPECT_EQ(devMode.dmPaperLength, 900);
    EXPECT_EQ(platform::FieldText(devMode.dmFormName), "29x90mm");
    EXPECT_EQ(devMode.dmOrientation, platform::DMORIENT_LANDSCAPE);
    EXPECT_EQ(buffer[156], 0x5A);

    // A media the queue does not offer: its size only, so the family's paper repair runs.
    buffer = platform::detail::CupsDefaultDevMode("LS820", papers, "iso_a4_210x297mm", 3, {});
    ASSERT_TRUE(platform::ReadDevMode(buffer, devMode));
    EXPECT_EQ(devMode.dmFields & platform::DM_PAPERSIZE, 0u);
    EXPECT_EQ(devMode.dmPaperWidth, 2100);
    EXPECT_EQ(devMode.dmOrientation, platform::DMORIENT_PORTRAIT);
    EXPECT_EQ(buffer[156], 0);  // no stored private part: zeros

    // What a DEVMODE asks for goes back as the same CUPS options.
    devMode.dmFields = platform::DM_PAPERSIZE | platform::DM_ORIENTATION;
    devMode.dmPaperSize = static_cast<std::int16_t>(papers[0].number);
    devMode.dmOrientation = platform::DMORIENT_LANDSCAPE;
    const auto choice = platform::detail::CupsChoiceOf(devMode, papers);
    EXPECT_EQ(choice.media, "custom_62x100mm_62x100mm");
    // The same number as was passed in at the top of the test for landscape; 3 stands for
    // portrait.
    EXPECT_EQ(choice.orientation, "4");
}

TEST(Lpoptions, WritingAQueueKeepsEveryOtherLineAndOption) {
    // Must exist before the path is asked for: the lpoptions path then lies under the temporary
    // home and not under the real user's.
    testsupport::TempSystemRoot root;
    const auto file = platform::UserLpoptionsPath();
    EXPECT_EQ(file, root.Home() / ".cups" / "lpoptions");
    // Three lines that are easy to damage: a Default line, a Dest line with an option the test
    // never sets, and an instance whose name begins with the name of the queue being changed.
    root.WriteFile(file,
                   "Default Office sides=two-sided-long-edge\n"
                   "Dest LS820 media=iso_a4_210x297mm job-sheets=none,none\n"
                   "Dest LS820/copy copies=2\n");
    std::string error;
    // The name is given in lower case on purpose. It has to find the existing LS820 line, replace
    // its media, add the orientation and leave job-sheets alone, not append a second line.
    ASSERT_TRUE(platform::WriteUserQueueOptions(
        file, "ls820", {{"media", "custom_62x100mm_62x100mm"}, {"orientation-requested", "4"}},
        &error))
        << error;
    // Options are separated by spaces, so a value with a space and a double quote comes back whole
    // only if the writer escapes it and the reader undoes that.
    ASSERT_TRUE(platform::WriteUserQueueOptions(file, "New", {{"note", "a b\"c"}}, &error));

    // A missing option read with [] gives an empty string, so a lost option shows up as a failed
    // comparison.
    auto options = platform::ReadUserQueueOptions(file, "LS820");
    EXPECT_EQ(options["media"], "custom_62x100mm_62x100mm");
    EXPECT_EQ(options["orientation-requested"], "4");
    EXPECT_EQ(options["job-sheets"], "none,none");
    EXPECT_EQ(platform::ReadUserQueueOptions(file, "Office")["sides"], "two-sided-long-edge");
    EXPECT_EQ(platform::ReadUserQueueOptions(file, "New")["note"], "a b\"c");
    // Only copies=2 may be here. A second entry would mean the media written for LS820 had leaked
    // into its instance.
    EXPECT_EQ(platform::ReadUserQueueOptions(file, "LS820/copy").size(), 1u);

    // Names and values that would break the file's lines are refused.
    EXPECT_FALSE(platform::WriteUserQueueOptions(file, "two words", {{"media", "x"}}, &error));
    // Written as it stands, this value would end the line and start a new one for a queue X; the
    // next check makes sure that no such queue can be read.
    EXPECT_FALSE(platform::WriteUserQueueOptions(file, "LS820", {{"media", "a\nDest X"}}, &error));
    EXPECT_TRUE(platform::ReadUserQueueOptions(file, "X").empty());
}

}  // namespace
