// Binding the driver library and connecting to a printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sendora/transfer/driver_table.h"
#include "sendora/transfer/printer_connection.h"
#include "testsupport/scripted_ui.h"
#include "transfer_test_support.h"

namespace transfertest {
namespace {

// Binding through the real loader, by bare file name from the program's folder.
class DriverBindingTest : public ::testing::Test {
  protected:
    // Declared before the connection because members are built in declaration order and the
    // connection's constructor takes the list. Destruction runs the other way round, so the
    // connection goes first.
    sendora::CPrinterList m_printers;
    sendora::PrinterConnection m_connection{m_printers};
};

// The default name is checked before SetDriverFileName replaces it. The message must then carry
// the name that was set, not the default.
TEST_F(DriverBindingTest, MissingLibraryShowsNotFoundWithItsFileNameAndConnectsNothing) {
    EXPECT_EQ(m_connection.DriverFileName(), "libtessaly.so");
    m_connection.SetDriverFileName("libtessaly-absent.so");
    testsupport::ScriptedUi ui;
    EXPECT_FALSE(sendora::ConnectPrinter(m_connection, ui, ""));
    const auto messages = ui.Messages();
    // Stops the test here if the count is wrong, as messages[0] below would read past the end of
    // an empty vector.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Error: Not Found libtessaly-absent.so.");
    EXPECT_EQ(messages[0].icon, sendora::MsgIcon::Error);
    EXPECT_EQ(messages[0].buttons, sendora::MsgButtons::Ok);
    EXPECT_EQ(m_connection.Driver().TRInitPrinter, nullptr);
}

// Binds a library that lacks one entry, then a complete one, on the same connection, so a failed
// bind must not spoil a later one.
TEST_F(DriverBindingTest, EveryOneOfTheThirteenNamesMustBind) {
    m_connection.SetDriverFileName("libtessaly_partial_test.so");
    EXPECT_FALSE(m_connection.BindTransferDriver());
    // Bound in order up to the missing TRDeleteFile; the two behind it keep what they held.
    const sendora::DriverTable& t = m_connection.Driver();
    EXPECT_NE(t.TRReceiveFileEx, nullptr);
    EXPECT_EQ(t.TRDeleteFile, nullptr);
    // Null here because this connection had bound nothing before. After an earlier successful bind
    // these two would still hold the old addresses, so a failed bind does not mean an empty table.
    EXPECT_EQ(t.TRCmdModeChange, nullptr);
    EXPECT_EQ(t.TRCmdReStart, nullptr);
    testsupport::ScriptedUi ui;
    // The file exists this time, yet the user sees the same Not Found text as for a missing
    // library.
    EXPECT_FALSE(sendora::ConnectPrinter(m_connection, ui, ""));
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error: Not Found libtessaly_partial_test.so."});

    m_connection.SetDriverFileName("libtessaly_full_test.so");
    EXPECT_TRUE(m_connection.BindTransferDriver());
    // t refers to the connection's own table, so it shows the second bind without being fetched
    // again.
    EXPECT_NE(t.TRCmdReStart, nullptr);
    // The stand-in's entries are the ones called.
    EXPECT_EQ(t.CmdModeChange(5000), TR_ERR_NOT_INIT);
}

TEST_F(DriverBindingTest, TheProgramsDriverLibraryBindsAllThirteen) {
    ASSERT_TRUE(m_connection.BindTransferDriver()) << "libtessaly.so beside the test program";
    const sendora::DriverTable& t = m_connection.Driver();
    // The entries have different signatures, so each is cast to const void* to fit in one list.
    for (const void* entry :
         {reinterpret_cast<const void*>(t.TRInitPrinter),
          reinterpret_cast<const void*>(t.TRCheckSupportPrinter),
          reinterpret_cast<const void*>(t.TRCheckSupportPrinter2),
          reinterpret_cast<const void*>(t.TRCmdInit), reinterpret_cast<const void*>(t.TRGetStatus),
          reinterpret_cast<const void*>(t.TRGetFileList),
          reinterpret_cast<const void*>(t.TRSendFile),
          reinterpret_cast<const void*>(t.TRReceiveFile),
          reinterpret_cast<const void*>(t.TRSendFileEx),
          reinterpret_cast<const void*>(t.TRReceiveFileEx),
          reinterpret_cast<const void*>(t.TRDeleteFile),
          reinterpret_cast<const void*>(t.TRCmdModeChange),
          reinterpret_cast<const void*>(t.TRCmdReStart)}) {
        EXPECT_NE(entry, nullptr);
    }
    // Nothing is open yet in this process: the real library refuses commands.
    EXPECT_EQ(t.CmdInit(1000), TR_ERR_NOT_INIT);
}

// Adds nothing to its base and only gives these tests their own suite name. m_root, m_driver,
// m_connection and m_ui come from TransferJobTest.
class ConnectionTest : public TransferJobTest {};

TEST_F(ConnectionTest, EmptyNameUsesTheProfilesDefaultPrinterElseTheFirstListed) {
    Describe({});
    m_root.WriteUserHive(testsupport::HiveText(
        "[HKEY_CURRENT_USER\\Software\\Velmora Industries, Ltd.\\Lumetta Sendora\\Settings]\n"
        "\"DefLmPrn\"=\"QL B\"\n"));
    EXPECT_TRUE(sendora::ConnectPrinter(m_connection, m_ui, ""));
    EXPECT_EQ(m_driver.Transcript(), std::vector<std::string>{"QL B:I"});
    EXPECT_EQ(m_connection.m_wConnectedProductId.load(), kModelB);
    EXPECT_EQ(m_connection.m_printerCount.load(), 2);  // one printer per model
    EXPECT_EQ(m_connection.m_currentPrinter.GetPrinterName(), "QL B");

    // The connection object stays the same, so the second connect passes only if the default
    // printer is looked up anew on each call.
    m_root.WriteUserHive(testsupport::HiveText(""));
    m_driver.ClearRecord();
    EXPECT_TRUE(sendora::ConnectPrinter(m_connection, m_ui, ""));
    EXPECT_EQ(m_driver.Transcript(), std::vector<std::string>{"QL A:I"});
    EXPECT_EQ(m_connection.m_wConnectedProductId.load(), kModelA);
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(ConnectionTest, RefusedOpenKeepsThePreviousPrinterConnected) {
    Describe({});
    FakePrinter b{kModelB};
    // The fake refuses before it changes its current printer, so it stays on QL A just as the
    // connection must.
    b.opens = false;
    m_driver.AddPrinter("QL B", b);
    ASSERT_TRUE(sendora::ConnectPrinter(m_connection, m_ui, "QL A"));
    EXPECT_FALSE(sendora::ConnectPrinter(m_connection, m_ui, "QL B"));
    EXPECT_EQ(m_connection.m_lastDriverResult.load(), TR_ERR_OPEN);
    EXPECT_EQ(m_connection.m_wConnectedProductId.load(), kModelA);
    EXPECT_EQ(m_connection.m_currentPrinter.GetPrinterName(), "QL A");
    // A refused open is told only through the return value and m_lastDriverResult, unlike a
    // library that cannot be bound, which shows a message.
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(ConnectionTest, ProbeChecksTheReplyAndKeepsTheLastNonZeroWindow) {
    Describe({});
    ASSERT_TRUE(sendora::ConnectPrinter(m_connection, m_ui, "QL A"));
    struct Case {
        const char* what;
        std::function<void(StatusReply&)> tamper;
        bool passes;
    };
    // Each case spoils a single field, so a failure points at one check. The product id is changed
    // one byte at a time to catch a comparison of only half of it. Those two cases need a kModelA
    // whose low byte is not 0x35 and whose high byte is not 0x13.
    const Case cases[] = {
        {"as sent", nullptr, true},
        {"reply type", [](StatusReply& r) { r.replyType = 0x80; }, false},
        {"reply length", [](StatusReply& r) { r.replyLength = 0x1F; }, false},
        {"maker code", [](StatusReply& r) { r.makerCode = 0x55; }, false},
        {"product id low byte", [](StatusReply& r) { r.productId[0] = 0x35; }, false},
        {"product id high byte", [](StatusReply& r) { r.productId[1] = 0x13; }, false},
        {"window 0", [](StatusReply& r) { std::memset(r.windowSize, 0, 4); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrinter a{kModelA, 3000};
        a.tamperStatus = c.tamper;
        // Replaces the entry under the same name. The fake still has QL A open, so no new connect
        // is needed between cases.
        m_driver.AddPrinter("QL A", a);
        // A marker that is neither 0 nor the 3000 the printer reports, so a window left alone can
        // be told from one overwritten.
        m_connection.m_printerWindowSize = 777;
        EXPECT_EQ(sendora::ProbePrinterStatus(m_connection), c.passes);
        EXPECT_EQ(m_connection.m_lastDriverResult.load(), TR_OK);  // both commands went through
        // "as sent" passes and stores 3000. "maker code" fails and leaves 777. "window 0" passes
        // but leaves 777 too, since a zero must not replace a known window.
        const bool keepsWindow = !c.passes || std::string(c.what) == "window 0";
        EXPECT_EQ(m_connection.m_printerWindowSize.load(), keepsWindow ? 777u : 3000u);
    }
}

}  // namespace
}  // namespace transfertest
