// The two dialogs' reports of a job's result, and what the simple dialog does next.
#include <gtest/gtest.h>

#include <string>

#include "sendora/job/transfer_result_messages.h"
#include "sendora/resources/string_table.h"
#include "testsupport/scripted_ui.h"

namespace {

using sendora::MsgIcon;
using sendora::SimpleDialogNext;

// Expected behaviour of both dialogs for one result. The result is a plain int so that a value
// outside the JobResult names, 99, can have a row too.
struct Row {
    int result;
    unsigned mainId;  // 0: no message
    MsgIcon mainIcon;
    unsigned simpleId;
    MsgIcon simpleIcon;
    SimpleDialogNext next;
};

// The dialogs differ only for results 2 and 3, where each has its own message. An unknown result
// shows nothing and leaves the simple dialog open, just as 6 does.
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

std::string Expected(unsigned id) {
    // Message 10003 alone starts with the file name, without its folder. The other messages are
    // the table's text unchanged.
    if (id == 10003) {
        return "100%s sale.zip\nThis file is in a format that cannot be recognized by this "
               "application.";
    }
    return sendora::LoadString(id, sendora::Language::English);
}

// The forced language is shared by the whole process, so it is cleared again after each test.
class ResultMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override { sendora::ForceLanguage(sendora::Language::English); }
    void TearDown() override { sendora::ForceLanguage(std::nullopt); }
};

TEST_F(ResultMessagesTest, EachDialogShowsItsMessageForEachResult) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.result);
        const auto result = static_cast<sendora::JobResult>(row.result);
        for (const bool simple : {false, true}) {
            // A fresh interface for each dialog and row, so that the message count below covers a
            // single call.
            testsupport::ScriptedUi ui;
            if (simple) {
                // The simple dialog also returns what to do next, which is checked even for rows
                // without a message.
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
            // Must stop the test when it fails, since messages[0] is read next.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, Expected(id));
            EXPECT_EQ(messages[0].icon, simple ? row.simpleIcon : row.mainIcon);
            EXPECT_EQ(messages[0].buttons, sendora::MsgButtons::Ok);
        }
    }
}

}  // namespace
