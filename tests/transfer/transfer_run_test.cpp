// One transfer run against the scripted driver: what the person sees, what the printer gets,
// and the run's result on every way a run can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_driver.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_run.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_system_root.h"
#include "transfer_test_support.h"

namespace transfertest {
namespace {

using testsupport::ProgressEvent;

// Holds a connection already open to a fake printer, so a test begins at the run itself. Tests
// adjust the fake printer or the scripted person, call Run, then compare the result with what the
// driver and the screen recorded.
class TransferRunTest : public ::testing::Test {
  protected:
    // The printer must exist before InitPrinter names it, and the binder must be set before the
    // driver is bound. The product id is set by hand because no connect step fills it in here.
    // English is forced because whole texts are compared.
    void SetUp() override {
        sendora::ForceLanguage(sendora::Language::English);
        m_dir = m_root.Root().parent_path() / "files";
        m_driver.AddPrinter("QL A", {kModelA});
        m_connection.SetBinder(FakeDriver::Binder());
        ASSERT_TRUE(m_connection.BindTransferDriver());
        std::uint8_t portInfo[10] = {};
        ASSERT_EQ(m_connection.Driver().InitPrinter("QL A", portInfo), TR_OK);
        m_connection.m_wConnectedProductId = kModelA;
    }
    // The forced language lives outside the fixture and would otherwise carry over into later
    // tests.
    void TearDown() override { sendora::ForceLanguage(std::nullopt); }

    std::string File(const std::string& name, const std::string& bytes) {
        const auto path = m_dir / name;
        WriteBytes(path, bytes);
        return path.string();
    }
    // Three files of model A: One (1000 bytes), Two (3000), Three (6000).
    std::vector<std::string> ThreeFiles() {
        // The lengths add up to 10000 bytes, which keeps the percentages easy to check by hand.
        // The leading ~~ and the extension are not shown to the person: ~~One.VX3 appears as One.
        return {File("~~One.VX3", PrinterFile(kModelA, 0, std::string(1000, '1'))),
                File("Two.VX3", PrinterFile(kModelA, 0, std::string(3000, '2'))),
                File("Three.VX3", PrinterFile(kModelA, 0, std::string(6000, '3')))};
    }
    int Sends() const {
        int sends = 0;
        // rfind from position 0 matches only at the start of the line, and the bool adds 0 or 1. A
        // send that was broken off counts too, whereas ReceivedData leaves it out.
        for (const auto& line : m_driver.Transcript()) sends += line.rfind("QL A:D", 0) == 0;
        return sends;
    }

    testsupport::TempSystemRoot m_root;
    std::filesystem::path m_dir;
    FakeDriver m_driver;
    testsupport::ScriptedUi m_ui;
    sendora::CPrinterList m_printers;
    // Built from m_printers, so it has to stay declared below it.
    sendora::PrinterConnection m_connection{m_printers};

    sendora::JobResult Run(const std::vector<std::string>& files) {
        return sendora::RunTransferWithProgress(m_connection, m_ui, files);
    }
};

TEST_F(TransferRunTest, SendsAllFilesInOrderShowingOverallProgressThenProcessing) {
    const auto files = ThreeFiles();
    EXPECT_EQ(Run(files), sendora::JOB_OK);

    EXPECT_EQ(m_driver.ReceivedData("QL A"),
              (std::vector<std::string>{std::string(1000, '1'), std::string(3000, '2'),
                                        std::string(6000, '3')}));
    // The whole header travels, bytes the program does not read included.
    const auto received = m_driver.Received();
    ASSERT_EQ(received.size(), 3u);
    // The header holds the data length, so the expected one is made from the same 1000 bytes and
    // cut at 64.
    const std::string expectedHeader =
        PrinterFile(kModelA, 0, std::string(1000, '1')).substr(0, 64);
    EXPECT_EQ(std::string(received[0].header.begin(), received[0].header.end()), expectedHeader);

    // Each file reports 0, 50 and 100 %: the second at 50 % is 25 % of the whole.
    EXPECT_EQ(m_ui.Percents(), (std::vector<unsigned>{0, 5, 10, 25, 40, 70, 100}));
    // The first text has an empty name: it is shown ahead of the first file's.
    EXPECT_EQ(m_ui.FileTexts(),
              (std::vector<std::string>{"Transferring ", "Transferring One", "Transferring Two",
                                        "Transferring Three"}));
    const auto events = m_ui.ProgressEvents();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2].kind, ProgressEvent::Kind::Processing);
    EXPECT_EQ(events.back().kind, ProgressEvent::Kind::Finished);
    EXPECT_FALSE(events.back().onUiThread);  // the worker ends the progress
    EXPECT_EQ(m_ui.ProgressRuns(), 1);
    EXPECT_TRUE(m_ui.Messages().empty());
}

// A file is opened once, when the job looks at it: its data comes from that open file (mapped),
// so a name removed or replaced afterwards changes nothing that is sent.
TEST_F(TransferRunTest, DataComesFromTheFileOpenedWhenTheListWasMade) {
    const auto paths = ThreeFiles();
    const std::vector<sendora::SendFile> files = sendora::OpenSendFiles(paths);
    // Both names are removed first, because writing over Two.VX3 in place would truncate the very
    // file that is open and mapped. After the removal, WriteBytes creates a separate file under
    // the old name.
    std::filesystem::remove(paths[0]);
    std::filesystem::remove(paths[1]);
    WriteBytes(paths[1], PrinterFile(kModelA, 0, std::string(3000, 'X')));  // another file
    EXPECT_EQ(sendora::RunTransferWithProgress(m_connection, m_ui, files), sendora::JOB_OK);
    const auto received = m_driver.ReceivedData("QL A");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], std::string(1000, '1'));
    EXPECT_EQ(received[1], std::string(3000, '2'));
}

TEST_F(TransferRunTest, CancelDuringAFileStopsTheRunAndLaterFilesAreNotSent) {
    // A window of 8192 bytes is larger than the biggest file, 6000 bytes, so Cancel can be pressed
    // during each of the three.
    m_driver.AddPrinter("QL A", {kModelA, 8192});
    m_ui.CancelWhen([](const ProgressEvent& e) {
        return e.kind == ProgressEvent::Kind::FileText && e.text == "Transferring Two";
    });
    EXPECT_EQ(Run(ThreeFiles()), sendora::JOB_CANCELLED);
    EXPECT_TRUE(m_ui.CancelPressed());
    EXPECT_EQ(m_driver.ReceivedData("QL A"), std::vector<std::string>{std::string(1000, '1')});
    EXPECT_EQ(Sends(), 2);  // Two was broken off, Three never begun
    EXPECT_EQ(m_connection.m_lastDriverResult.load(), TR_CANCELLED);
}

// Cancel is offered only for a file smaller than the printer's window. The smallest file has 1000
// bytes, so a window of 1000 rules it out by equality, and 0 stands for no window.
TEST_F(TransferRunTest, CancelStaysGreyedForFilesNotBelowTheWindowAndWithoutAWindow) {
    for (std::uint32_t window : {0u, 1000u}) {
        m_driver.AddPrinter("QL A", {kModelA, window});
        // Both passes share the connection, so a size held from an earlier pass must not reach the
        // next.
        m_connection.m_printerWindowSize = 0;
        m_ui.ClearRecord();
        // The person tries Cancel as soon as the first file is under way.
        m_ui.CancelWhen([](const ProgressEvent& e) {
            return e.kind == ProgressEvent::Kind::Percent && !e.onUiThread;
        });
        EXPECT_EQ(Run(ThreeFiles()), sendora::JOB_OK) << window;
        EXPECT_FALSE(m_ui.CancelPressed()) << window;
        for (const auto& e : m_ui.ProgressEvents()) {
            // A number of 0 means the button is greyed. Events from the UI thread are left out, so
            // only what the worker asks for is checked.
            if (e.kind == ProgressEvent::Kind::CancelEnabled && !e.onUiThread) {
                EXPECT_EQ(e.number, 0u) << window;
            }
        }
    }
}

// Each bad file stands between two good ones: One must arrive whole and Three must not be tried.
// The bad file is refused before the driver is called for it, so one send is recorded.
TEST_F(TransferRunTest, AFileThatCannotBeSentEndsTheRunAsAFailure) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: the file is missing
        bool idMessage;
    };
    const Case cases[] = {
        {"no data", PrinterFile(kModelA, 0, "", 64), false},
        {"short read", PrinterFile(kModelA, 0, std::string(100, 'x'), 64, 5000), false},
        // Refused before anything is allocated for the data it announces.
        {"2 GiB announced in a few bytes", PrinterFile(kModelA, 0, "xy", 64, 0x7FFFFFFFu), false},
        {"negative length", PrinterFile(kModelA, 0, "xy", 64, 0x80000000u), false},
        {"header length outside 64..128", PrinterFile(kModelA, 0, "xy", 20), false},
        {"missing file", "", false},
        {"file of another model", PrinterFile(kModelB, 0, std::string(50, 'b')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_driver.ClearRecord();
        m_ui.ClearRecord();
        const auto three = ThreeFiles();
        const std::string second =
            c.bytes.empty() ? (m_dir / "gone.VX3").string() : File("Bad.VX3", c.bytes);
        EXPECT_EQ(Run({three[0], second, three[2]}), sendora::JOB_TRANSFER_FAILED);
        EXPECT_EQ(m_driver.ReceivedData("QL A"), std::vector<std::string>{std::string(1000, '1')});
        EXPECT_EQ(Sends(), 1);
        EXPECT_EQ(m_connection.m_lastDriverResult.load(), TR_OK);  // no driver call failed
        const auto messages = m_ui.Messages();
        if (c.idMessage) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, "Bad.VX3\nA printer ID error occurred.");
            EXPECT_EQ(messages[0].icon, sendora::MsgIcon::None);
            EXPECT_TRUE(messages[0].onUiThread);
            EXPECT_TRUE(messages[0].duringProgress);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(TransferRunTest, DriverFailureStopsTheRun) {
    m_driver.AddPrinter("QL A", {kModelA, 4096, true, 0, 1, TR_ERR_PRINTER});
    EXPECT_EQ(Run(ThreeFiles()), sendora::JOB_TRANSFER_FAILED);
    // The failing send is counted as well, and the driver's own code stays in m_lastDriverResult.
    EXPECT_EQ(Sends(), 2);
    EXPECT_EQ(m_connection.m_lastDriverResult.load(), TR_ERR_PRINTER);
}

TEST_F(TransferRunTest, PrinterFailingTheProbeGetsNothingAndNoProgressIsShown) {
    FakePrinter other{kModelA};
    // Flipping the lowest bit is certain to give a product id other than the one the printer was
    // set up with.
    other.tamperStatus = [](StatusReply& r) { r.productId[0] ^= 1; };
    m_driver.AddPrinter("QL A", other);
    EXPECT_EQ(Run(ThreeFiles()), sendora::JOB_PRINTER_UNREACHABLE);
    EXPECT_EQ(Sends(), 0);
    EXPECT_EQ(m_ui.ProgressRuns(), 0);
}

// A refused progress window counts as a failed transfer, not as an unreachable printer, although
// nothing was sent in either case.
TEST_F(TransferRunTest, ProgressThatCannotBeShownSendsNothingAndFails) {
    m_ui.SetRefuseProgress(true);
    EXPECT_EQ(Run(ThreeFiles()), sendora::JOB_TRANSFER_FAILED);
    EXPECT_EQ(Sends(), 0);
}

}  // namespace
}  // namespace transfertest
