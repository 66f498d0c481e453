// The two dialogs' reports of a job's result, and what the simple dialog does next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sendora/job/printer_outcome.h"
#include "sendora/job/transfer_result_messages.h"
#include "sendora/resources/string_table.h"
#include "testsupport/scripted_ui.h"

namespace {

using sendora::MsgIcon;
using sendora::SimpleDialogNext;

// One result with what each dialog must do with it. The icon counts only where the id beside it is
// not 0, and next belongs to the simple dialog, as the main one is not checked for a next step.
struct Row {
    int result;
    unsigned mainId;  // 0: no message
    MsgIcon mainIcon;
    unsigned simpleId;
    MsgIcon simpleIcon;
    SimpleDialogNext next;
};

// The dialogs differ in text for results 2 and 3. Having no message does not settle the next step:
// 0 ends the dialog and 6 keeps it open, both silently. 99 is no known result and must behave like
// 6.
const Row kRows[] = {
    {0, 0, MsgIcon::None, 0, MsgIcon::None, SimpleDialogNext::EndOk},
    {1, 10027, MsgIcon::Error, 10027, MsgIcon::Error, SimpleDialogNext::Stay},
    {2, 10008, MsgIcon::Exclamation, 10101, MsgIcon::Exclamation, SimpleDialogNext::EndCancel},
    {3, 10001, MsgIcon::Error, 10100, MsgIcon::Error, SimpleDialogNext::EndOk},
    {4, 10033, MsgIcon::Error, 10033, MsgIcon::Error, SimpleDialogNext::EndOk},
    {5, 10003, MsgIcon::Error, 10003, MsgIcon::Error, SimpleDialogNext::Stay},
    {6, 0, MsgIcon::None, 0, MsgIcon::None, SimpleDialogNext::Stay},
    {7, 10007, MsgIcon::Error, 10007, MsgIcon::Error, SimpleDialogNext::Stay},
    {99, 0, MsgIcon::None, 0, MsgIcon::None, SimpleDialogNext::Stay},
};

// The package's name holds a percent sign: it is shown as it is, never read as a format.
const std::string kPath = "/home/u/labels/100%s sale.zip";

// Message 10003 is the one that includes the package's name, without its folder, so its full text
// is spelled out. Read as a format, the %s in the name would not survive. The other messages are
// compared with the string table's own text.
std::string Expected(unsigned id) {
    if (id == 10003) {
        return "100%s sale.zip\nThis file is in a format that cannot be recognized by this "
               "application.";
    }
    return sendora::LoadString(id, sendora::Language::English);
}

class ResultMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override { sendora::ForceLanguage(sendora::Language::English); }
    // The forced language is shared by the whole program, so it is released after each test of
    // this fixture.
    void TearDown() override { sendora::ForceLanguage(std::nullopt); }
};

TEST_F(ResultMessagesTest, EachDialogShowsItsMessageForEachResult) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.result);
        // The cast from a plain int is what lets the table hold 99.
        const auto result = static_cast<sendora::JobResult>(row.result);
        for (const bool simple : {false, true}) {
            // A new recorder for each dialog and result, so the count of messages below covers a
            // single call.
            testsupport::ScriptedUi ui;
            if (simple) {
                EXPECT_EQ(sendora::ShowSimpleTransferResult(ui, result, kPath), row.next);
            } else {
                sendora::ShowMainTransferResult(ui, result, kPath);
            }
            const unsigned id = simple ? row.simpleId : row.mainId;
            const auto messages = ui.Messages();
            if (id == 0) {
                EXPECT_TRUE(messages.empty());
                continue;
            }
            // This must be an assertion that stops the test, because the lines after it read
            // messages[0].
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, Expected(id));
            EXPECT_EQ(messages[0].icon, simple ? row.simpleIcon : row.mainIcon);
            EXPECT_EQ(messages[0].buttons, sendora::MsgButtons::Ok);
        }
    }
}

}  // namespace

namespace {

// Records the console's cause lines too.
class CauseRecordingUi : public testsupport::ScriptedUi {
  public:
    // The view is copied into a string of its own, so the recorded line does not depend on the
    // caller's buffer living on.
    void ShowCause(std::string_view text) override { causes.emplace_back(text); }
    std::vector<std::string> causes;
};

// Queue and file names come from the spooler and the package: on the console and in the
// dialogs' list each printer stays one line, its names shown escaped.
TEST(UndeliveredPrinters, NamesFromOutsideAreShownEscapedOnePrinterALine) {
    sendora::ForceLanguage(sendora::Language::English);
    sendora::JobReport report;
    // Unescaped, the first queue name would break its line in two, and its second half would pass
    // for a message about a printer called Back. The second name starts a terminal control
    // sequence.
    for (const char* queue : {"Front\n\"Back\" did not receive", "Side\x1B[2J"}) {
        sendora::PrinterReport printer;
        printer.queue = queue;
        printer.files = {{"/tmp/x/a\x07.vx3", 0, 10, sendora::FileOutcome::Refused}};
        printer.attempted = true;
        printer.result = sendora::JOB_TRANSFER_FAILED;
        // The full path is given as the subject of the cause; the control character in its file
        // name must then come out escaped in the cause line as well.
        sendora::SetOutcome(printer, sendora::PrinterOutcome::FileRefused,
                            sendora::OutcomeCause::FileRefused, printer.files[0].path);
        report.printers.push_back(printer);
    }
    CauseRecordingUi ui;
    sendora::TellUndeliveredPrinters(ui, report);
    ASSERT_EQ(ui.causes.size(), 2u);
    EXPECT_EQ(ui.causes[0].find('\n'), std::string::npos) << ui.causes[0];
    EXPECT_NE(ui.causes[0].find("Front\\x0A\"Back\""), std::string::npos) << ui.causes[0];
    EXPECT_NE(ui.causes[1].find("Side\\x1B[2J"), std::string::npos) << ui.causes[1];
    EXPECT_NE(ui.causes[1].find("a\\x07.vx3"), std::string::npos) << ui.causes[1];

    // The same recorder is used for both calls, so finding one message in all also shows that the
    // first call opened no dialog.
    sendora::ShowUndeliveredPrinters(ui, report);
    ASSERT_EQ(ui.MessageTexts().size(), 1u);
    const std::string text = ui.MessageTexts()[0];
    // Two line ends separate three lines, with none after the last. An unescaped line feed in the
    // first queue name would make it three.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // heading, 2 printers
    // The leading line end ties the name to the start of its line, and the colon shows that the
    // whole queue name comes before the cause.
    EXPECT_NE(text.find("\nFront\\x0A\"Back\" did not receive: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nSide\\x1B[2J: "), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
}

}  // namespace
