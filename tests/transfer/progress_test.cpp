// The progress model: overall percentage, the name shown for a file, and what the progress
// callback tells the view and the driver.
#include <gtest/gtest.h>

#include <string>

#include "sendora/common/format_text.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_job.h"
#include "sendora/transfer/transfer_progress.h"
#include "testsupport/scripted_ui.h"

namespace {

using testsupport::ProgressEvent;

TEST(OverallPercentTest, CombinesFilesDoneWithPartOfCurrentFile) {
    struct Case {
        std::uint32_t percent, current;
        std::uint64_t done, total, expected;
    };
    const Case cases[] = {
        {50, 3000, 1000, 10000, 25},  // three files 1000, 3000, 6000; the second at 50 %
        {0, 1000, 0, 10000, 0},
        {100, 6000, 4000, 10000, 100},
        {33, 10, 0, 3000, 0},  // floor of the file's part first: 3 bytes of 3000
        {99, 1000, 0, 1000, 99},
        // The largest counts do not overflow.
        {100, 0xFFFFFFFFu, 0xFFFFFFFFull, 0x1FFFFFFFEull, 100},
        {50, 0xFFFFFFFFu, 0, 0xFFFFFFFFull, 49},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::OverallPercent(c.percent, c.current, c.done, c.total), c.expected)
            << c.percent << "% of " << c.current << " after " << c.done << " of " << c.total;
    }
}

TEST(DisplayNameTest, StripsTildesCutsLongNamesAndDecodesTokens) {
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    const std::string e = "\xC3\xA9";  // é, two bytes
    std::string thirtyThreeE;
    for (int i = 0; i < 33; ++i) thirtyThreeE += e;
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"~~Layout", "Layout"},
        {"~", ""},
        {"Lay~out~", "Lay~out~"},
        {forty, forty.substr(0, 32) + "..."},
        {forty.substr(0, 32), forty.substr(0, 32)},
        {"~~~" + forty.substr(0, 32), forty.substr(0, 32)},  // tildes do not count
        {"Size{cl} A{sl}B", "Size: A/B"},
        {"{dq}Q{dq}{yn}", "\"Q\"\\"},
        // Tokens are decoded after the cut: a token cut in half stays as it is.
        {std::string(28, 'a') + "{cl}", std::string(28, 'a') + ":"},
        {std::string(30, 'a') + "{cl}x", std::string(30, 'a') + "{c..."},
        // A character of several bytes counts once and is never split.
        {thirtyThreeE, thirtyThreeE.substr(0, 64) + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::MakeDisplayName(c.name), c.shown) << c.name;
    }
}

TEST(FileBaseNameTest, DropsFolderAndExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/VPK1.5/~~Layout.VX3", "~~Layout"},
        {"Layout.vx3", "Layout"},
        {"/tmp/a.b/Plan", "Plan"},
        {"/tmp/x/archive.tar.VX3", "archive.tar"},
        {"C:\\data\\Font.VX3", "Font"},
        {"/tmp/x/", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(sendora::GetFileBaseName(path), name) << path;
}

TEST(FormatTextTest, FillsPlacesWithoutReadingArgumentsAsFormats) {
    EXPECT_EQ(sendora::FormatText("Transferring %s", {"a%sb%d"}), "Transferring a%sb%d");
    EXPECT_EQ(sendora::FormatText("%s\n%s", {"One.VX3", "error"}), "One.VX3\nerror");
    EXPECT_EQ(sendora::FormatText("%d %% of %s", {}), "%d % of ");
    // The arguments are outside names: their control characters are escaped, the text's own
    // line ends kept.
    EXPECT_EQ(sendora::FormatText("%s\nThis file cannot be recognized.", {"a\nb\x1B[1m.vpk"}),
              "a\\x0Ab\\x1B[1m.vpk\nThis file cannot be recognized.");
}

class ProgressCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sendora::ForceLanguage(sendora::Language::English);
        m_job.doneBytes = 1000;
        m_job.currentFileBytes = 3000;
        m_job.SetCurrentFileName("~~Layout");
    }
    void TearDown() override { sendora::ForceLanguage(std::nullopt); }

    // Runs `body` inside an open progress dialog of the scripted user interface, on its
    // user-interface thread, then closes the dialog.
    template <class Body>
    void WithOpenProgress(Body body) {
        m_ui.RunProgress(m_job.cancelRequested, [&](sendora::ProgressView& view) {
            m_job.progressView = &view;
            body(view);
            m_job.progressView = nullptr;
            view.Finish();
        });
    }
    // The driver's callback, as the sending thread calls it.
    std::int32_t Callback(std::uint32_t percent) {
        const sendora::ProgressCallbackScope scope(m_job);
        return sendora::OnTransferProgress(percent);
    }

    testsupport::ScriptedUi m_ui;
    sendora::CPrinterList m_printers;
    sendora::PrinterConnection m_connection{m_printers};
    const std::vector<sendora::SendFile> m_files;
    sendora::TransferJob m_job{m_connection, m_files, 10000, m_ui};
};

TEST_F(ProgressCallbackTest, ShowsNamePercentAndCancelStateOnlyWhenTheyChange) {
    WithOpenProgress([this](sendora::ProgressView&) {
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(Callback(50), 1);
        m_job.cancelAllowed = false;
        EXPECT_EQ(Callback(60), 1);
    });
    EXPECT_EQ(m_ui.FileTexts(), std::vector<std::string>{"Transferring Layout"});
    EXPECT_EQ(m_ui.Percents(), (std::vector<unsigned>{25, 28}));
    std::vector<unsigned> cancelStates;
    for (const auto& event : m_ui.ProgressEvents()) {
        if (event.kind == ProgressEvent::Kind::CancelEnabled) cancelStates.push_back(event.number);
    }
    EXPECT_EQ(cancelStates, (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(m_job.lastPercent.load(), 28u);
}

TEST_F(ProgressCallbackTest, HundredPercentSwitchesToProcessingAndCancelIsNoLongerReported) {
    m_job.doneBytes = 7000;
    WithOpenProgress([this](sendora::ProgressView& view) {
        EXPECT_EQ(Callback(100), 1);
        EXPECT_TRUE(view.IsProcessingShown());
        m_job.cancelRequested = true;
        // The data is all sent: a late Cancel must not break off the printer's last reply.
        EXPECT_EQ(Callback(100), 1);
    });
    EXPECT_EQ(m_ui.Percents(), std::vector<unsigned>{100});
    const auto events = m_ui.ProgressEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].kind, ProgressEvent::Kind::Processing);
}

// The driver repeats a percentage for every chunk; a repeat is answered without the view, yet
// whatever changed since (Cancel, the file, the bytes done, the Cancel state, the total, the
// view) is seen by the very next call.
TEST_F(ProgressCallbackTest, ARepeatedPercentStillSeesEveryChange) {
    const auto cancelStates = [this] {
        std::vector<unsigned> states;
        for (const auto& event : m_ui.ProgressEvents()) {
            if (event.kind == ProgressEvent::Kind::CancelEnabled) states.push_back(event.number);
        }
        return states;
    };
    WithOpenProgress([&](sendora::ProgressView&) {
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(Callback(50), 1);
        m_job.cancelRequested = true;
        EXPECT_EQ(Callback(50), 0);
        m_job.cancelRequested = false;
        m_job.SetCurrentFileName("Other");
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(m_ui.FileTexts(),
                  (std::vector<std::string>{"Transferring Layout", "Transferring Other"}));
        m_job.doneBytes = 4000;
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(m_ui.Percents(), (std::vector<unsigned>{25, 55}));
        m_job.cancelAllowed = false;
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(cancelStates(), (std::vector<unsigned>{1, 0}));
        m_job.currentFileBytes = 5000;
        EXPECT_EQ(Callback(50), 1);
        EXPECT_EQ(m_ui.Percents(), (std::vector<unsigned>{25, 55, 65}));
        m_job.totalBytes = 0;
        EXPECT_EQ(Callback(50), 0);
        m_job.totalBytes = 10000;
        EXPECT_EQ(Callback(50), 1);
        m_job.progressView = nullptr;
        EXPECT_EQ(Callback(50), 0);
    });
}

TEST_F(ProgressCallbackTest, StopsWithoutViewTotalOrValidPercentAndOnCancel) {
    EXPECT_EQ(Callback(10), 0);                     // no view open
    EXPECT_EQ(sendora::OnTransferProgress(10), 0);  // no job named on this thread
    WithOpenProgress([this](sendora::ProgressView&) {
        EXPECT_EQ(Callback(101), 0);
        m_job.cancelRequested = true;
        EXPECT_EQ(Callback(10), 0);
        m_job.cancelRequested = false;
        m_job.totalBytes = 0;
        EXPECT_EQ(Callback(10), 0);
    });
}

}  // namespace
