// The transfer job end to end against the scripted driver and a described system: which
// printer gets which files in which order, the mode change, the results and messages, and
// that the temporary folder never stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/description_snapshot.h"
#include "sendora/job/early_unpack.h"
#include "sendora/job/send_list.h"
#include "sendora/job/serve_printer.h"
#include "sendora/job/transfer_package.h"
#include "sendora/resources/string_table.h"
#include "tests/signature/minisign_fixture.h"
#include "tests/transfer/transfer_test_support.h"

namespace transfertest {
namespace {

using sendora::JobResult;

const std::string kDone = "The transfer was completed successfully.";

std::string Data(char c, std::size_t n) {
    return std::string(n, c);
}

// Files for model A in unpack order A (kind 3), B, C (kind 3), D (kind 1), and one for model B.
std::vector<PackageEntry> MixedPackage() {
    return {{"A.VX3", PrinterFile(kModelA, 3, Data('a', 700))},
            {"B.VX3", PrinterFile(kModelA, 0, Data('b', 800))},
            {"C.VX3", PrinterFile(kModelA, 3, Data('c', 900))},
            {"D.VX3", PrinterFile(kModelA, 1, Data('d', 1000))},
            {"E.VX3", PrinterFile(kModelB, 0, Data('e', 1100))}};
}

class JobTest : public TransferJobTest {
  protected:
    void SetUp() override {
        TransferJobTest::SetUp();
        sendora::ForceLanguage(sendora::Language::English);
    }
    void TearDown() override {
        sendora::ForceLanguage(std::nullopt);
        TransferJobTest::TearDown();
    }

    JobResult Run(const std::string& package, bool confirm = false, bool unattended = false) {
        m_state.m_bUnattended = unattended;
        return sendora::TransferPackage(m_connection, m_ui, m_state, package, confirm);
    }
    // The transcript lines of one printer, without its name.
    std::vector<std::string> Commands(const std::string& printer) const {
        std::vector<std::string> out;
        for (const auto& line : m_driver.Transcript()) {
            if (line.rfind(printer + ":", 0) == 0) out.push_back(line.substr(printer.size() + 1));
        }
        return out;
    }
    bool Contacted(const std::string& printer) const { return !Commands(printer).empty(); }

    sendora::PackageJobState m_state;
};

TEST_F(JobTest, EachPrinterReceivesOnlyItsModelsFilesKindThreeFirst) {
    Describe({});
    Connect();
    EXPECT_EQ(Run(Package("mixed.vpk", MixedPackage())), sendora::JOB_OK);
    EXPECT_EQ(m_driver.ReceivedData("QL A"),
              (std::vector<std::string>{Data('c', 900), Data('a', 700), Data('b', 800),
                                        Data('d', 1000)}));
    EXPECT_EQ(m_driver.ReceivedData("QL B"), std::vector<std::string>{Data('e', 1100)});
    EXPECT_EQ(m_ui.ProgressRuns(), 2);
    EXPECT_EQ(m_ui.MessageTexts(), std::vector<std::string>{kDone});
    EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
}

TEST_F(JobTest, TwoPrintersOfOneModelBothReceiveInListOrder) {
    Describe({.aOnline = true, .bOnline = false, .cOnline = true});
    Connect();
    EXPECT_EQ(Run(Package("mixed.vpk", MixedPackage())), sendora::JOB_OK);
    const auto received = m_driver.Received();
    ASSERT_EQ(received.size(), 8u);
    EXPECT_EQ(received[0].printer, "QL A");
    EXPECT_EQ(received[4].printer, "QL C");
    EXPECT_EQ(m_driver.ReceivedData("QL A"), m_driver.ReceivedData("QL C"));
    EXPECT_FALSE(Contacted("QL B"));
}

TEST_F(JobTest, SendListKeepsKindThreeAtTheHeadAndSkipsWhatIsNotForTheModel) {
    const auto dir = m_work / "unpacked";
    const auto file = [&](const std::string& name, const std::string& bytes) {
        WriteBytes(dir / name, bytes);
        return (dir / name).string();
    };
    const std::vector<std::string> files = {
        file("A.VX3", PrinterFile(kModelA, 3, "a")),
        file("B.vx3", PrinterFile(kModelA, 0, "b")),
        file("Plan.vx3old", PrinterFile(kModelA, 3, "p")),
        file("C.VX3", PrinterFile(kModelA, 3, "c")),
        file("Bad.VX3", PrinterFile(kModelA, 3, "x", 200)),  // header length outside 64..128
        file("Kind6.VX3", std::string("\x90\x40\x34\x12\x00\x00\x03\x00", 8)),  // 3 in byte 6
        file("D.VX3", PrinterFile(kModelA, 1, "d")),
        file("E.VX3", PrinterFile(kModelB, 3, "e")),
        (dir / "Missing.VX3").string(),
    };
    const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    std::vector<std::string> names;
    for (const auto& path : sendora::BuildSendList(files, kModelA)) names.push_back(name(path));
    EXPECT_EQ(names, (std::vector<std::string>{"C.VX3", "A.VX3", "B.vx3", "Kind6.VX3", "D.VX3"}));

    // A product id with upper bits set, and no product id, match nothing.
    EXPECT_TRUE(sendora::BuildSendList(files, 0x10000u | kModelA).empty());
    EXPECT_TRUE(sendora::BuildSendList(files, std::nullopt).empty());
}

TEST_F(JobTest, NoPrinterForThePackagesModelsGivesUnreachableAndNoProgress) {
    Describe({.aOnline = true, .bOnline = false});
    Connect();
    const auto package = Package("b-only.vpk", {{"E.VX3", PrinterFile(kModelB, 0, "e")}});
    EXPECT_EQ(Run(package), sendora::JOB_PRINTER_UNREACHABLE);
    EXPECT_EQ(m_ui.ProgressRuns(), 0);
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_TRUE(m_driver.Transcript().empty());
    EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
}

// The result speaks for a printer that did not receive its files wherever it stands in the
// list: a later printer's success never hides it behind 10009.
TEST_F(JobTest, ResultIsThatOfThePrinterThatDidNotReceiveWhereverItStands) {
    struct Case {
        bool aFailsProbe, bFailsProbe;
        JobResult expected;
    };
    for (const Case c : {Case{false, true, sendora::JOB_PRINTER_UNREACHABLE},
                         Case{true, false, sendora::JOB_PRINTER_UNREACHABLE},
                         Case{false, false, sendora::JOB_OK}}) {
        SCOPED_TRACE(c.aFailsProbe   ? "A fails its probe"
                     : c.bFailsProbe ? "B fails its probe"
                                     : "none");
        const auto probe = [](bool fails) {
            FakePrinter p;
            if (fails) p.tamperStatus = [](StatusReply& r) { r.makerCode = 0x57; };
            return p;
        };
        FakePrinter a = probe(c.aFailsProbe), b = probe(c.bFailsProbe);
        a.productId = kModelA;
        b.productId = kModelB;
        m_driver.AddPrinter("QL A", a);
        m_driver.AddPrinter("QL B", b);
        Describe({});
        Connect();
        m_ui.ClearRecord();
        EXPECT_EQ(Run(Package("mixed.vpk", MixedPackage())), c.expected);
        // The failing printer gets nothing; the other gets its files either way.
        EXPECT_EQ(m_driver.ReceivedData("QL A").size(), c.aFailsProbe ? 0u : 4u);
        EXPECT_EQ(m_driver.ReceivedData("QL B").size(), c.bFailsProbe ? 0u : 1u);
        EXPECT_EQ(m_ui.MessageTexts(), c.expected == sendora::JOB_OK
                                           ? std::vector<std::string>{kDone}
                                           : std::vector<std::string>{});
        m_driver.ClearRecord();
    }
}

TEST_F(JobTest, CancelOrFailureOnTheFirstPrinterLeavesTheSecondUntouched) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "driver failure");
        FakePrinter a{kModelA, 65536};
        if (!cancel) {
            a.failSendNumber = 0;
            a.failSendCode = TR_ERR_WRITE;
        }
        m_driver.AddPrinter("QL A", a);
        Describe({});
        Connect();
        m_ui.CancelWhen([cancel](const testsupport::ProgressEvent& e) {
            return cancel && e.kind == testsupport::ProgressEvent::Kind::Percent && e.number > 0;
        });
        EXPECT_EQ(Run(Package("mixed.vpk", MixedPackage())),
                  cancel ? sendora::JOB_CANCELLED : sendora::JOB_TRANSFER_FAILED);
        EXPECT_FALSE(Contacted("QL B"));
        EXPECT_TRUE(m_ui.Messages().empty());
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
        m_driver.ClearRecord();
    }
}

// What each printer got decides the unattended exit status: all (0), some (6), none (7, or 1
// when no printer with files passed its probe); the job's result is that of the last printer
// that did not receive its files; each printer's outcome and cause are in the report.
TEST_F(JobTest, UnattendedExitStatusFollowsWhatEachPrinterReceived) {
    enum Fault { None, Probe, Send };
    using P = sendora::PrinterOutcome;
    struct Case {
        const char* what;
        Fault a, b;
        JobResult result;
        int exitStatus;
        std::vector<sendora::FileOutcome> aFiles;
        P aOutcome, bOutcome;
        const char *aCause, *bCause;
    };
    using O = sendora::FileOutcome;
    const std::vector<O> aAll(4, O::Sent);
    const std::vector<O> aNone(4, O::NotAttempted);
    const Case cases[] = {
        {"both receive", None, None, sendora::JOB_OK, 0, aAll, P::Delivered, P::Delivered, "", ""},
        {"B fails its probe", None, Probe, sendora::JOB_PRINTER_UNREACHABLE, 6, aAll, P::Delivered,
         P::NotReached, "", "no-status-reply"},
        {"A fails its probe", Probe, None, sendora::JOB_PRINTER_UNREACHABLE, 6, aNone,
         P::NotReached, P::Delivered, "no-status-reply", ""},
        {"B refuses its file", None, Send, sendora::JOB_TRANSFER_FAILED, 6, aAll, P::Delivered,
         P::FileRefused, "", "file-refused"},
        {"A refuses its second file, B is never tried",
         Send,
         None,
         sendora::JOB_TRANSFER_FAILED,
         7,
         {O::Sent, O::Refused, O::NotAttempted, O::NotAttempted},
         P::FileRefused,
         P::NotTried,
         "file-refused",
         "not-tried"},
        {"both fail their probes", Probe, Probe, sendora::JOB_PRINTER_UNREACHABLE, 1, aNone,
         P::NotReached, P::NotReached, "no-status-reply", "no-status-reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto printer = [](std::uint16_t model, Fault fault) {
            FakePrinter p{model};
            if (fault == Probe) p.tamperStatus = [](StatusReply& r) { r.makerCode = 0x57; };
            if (fault == Send) p.failSendNumber = model == kModelA ? 1 : 0;  // A: its second
            return p;
        };
        m_driver.AddPrinter("QL A", printer(kModelA, c.a));
        m_driver.AddPrinter("QL B", printer(kModelB, c.b));
        Describe({});
        Connect();
        m_state.m_bUnattended = true;
        sendora::JobReport report;
        const JobResult result = sendora::TransferPackage(
            m_connection, m_ui, m_state, Package("mixed.vpk", MixedPackage()), false, &report);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sendora::UnattendedExitStatus(result, report), c.exitStatus);
        ASSERT_EQ(report.printers.size(), 2u);
        EXPECT_EQ(report.printers[0].queue, "QL A");
        std::vector<O> aFiles;
        for (const auto& file : report.printers[0].files) aFiles.push_back(file.outcome);
        EXPECT_EQ(aFiles, c.aFiles);
        EXPECT_EQ(report.printers[0].bytesSent, c.a == None ? 3400u : (c.a == Send ? 900u : 0u));
        EXPECT_EQ(report.printers[0].outcome, c.aOutcome);
        EXPECT_EQ(report.printers[1].outcome, c.bOutcome);
        EXPECT_EQ(report.printers[0].causeCode, c.aCause);
        EXPECT_EQ(report.printers[1].causeCode, c.bCause);
        EXPECT_EQ(report.printers[0].filesStored, c.a == None ? 4u : (c.a == Send ? 1u : 0u));
        if (c.a == Send) {
            // The file and the driver's answer to it are named.
            EXPECT_EQ(report.printers[0].refusedFile, report.printers[0].files[1].path);
            EXPECT_EQ(report.printers[0].driverResult, 3);
            EXPECT_NE(report.printers[0].causeText.find("TR_ERR_WRITE (3)"), std::string::npos)
                << report.printers[0].causeText;
        }
        m_driver.ClearRecord();
    }
    // A cancelled job is a cancelled run, whatever the printers before it received.
    EXPECT_EQ(sendora::UnattendedExitStatus(sendora::JOB_CANCELLED, {}), 2);
}

TEST_F(JobTest, TransferChangeCmdWrapsTheRunInModeChangeAndRestart) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> changeCmd;
        std::int32_t modeChangeResult;
        std::vector<std::string> expected;  // printer A's commands after its connection
    };
    const std::vector<std::string> run = {"I", "S", "I", "S", "I", "D", "D", "D", "D"};
    const auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), run.begin(), run.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    const Case cases[] = {
        {"value 1", 1u, TR_OK, with({"M"}, {"m"})},
        {"mode change refused", 1u, TR_ERR_PRINTER, with({"M!"}, {})},
        {"value 0", 0u, TR_OK, with({}, {})},
        {"no value", std::nullopt, TR_OK, with({}, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePrinter a{kModelA};
        a.modeChangeResult = c.modeChangeResult;
        m_driver.AddPrinter("QL A", a);
        Describe({.aOnline = true, .bOnline = false, .changeCmdA = c.changeCmd});
        Connect();
        EXPECT_EQ(Run(Package("mixed.vpk", MixedPackage())), sendora::JOB_OK);
        auto commands = Commands("QL A");
        // The job's own connection opens the printer and sends I; what follows is the run.
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), "I");
        commands.erase(commands.begin());
        EXPECT_EQ(commands, c.expected);
        m_driver.ClearRecord();
    }
}

// A printer whose port cannot be opened is not reached: nothing in its name goes to the
// printer opened before it, and the printers after it are still served.
TEST_F(JobTest, APrinterWhosePortDoesNotOpenIsNotReachedAndNoOtherAnswersForIt) {
    for (const bool deadFirst : {false, true}) {
        SCOPED_TRACE(deadFirst ? "dead printer first" : "dead printer second");
        FakePrinter live{deadFirst ? kModelB : kModelA};
        FakePrinter dead{deadFirst ? kModelA : kModelB};
        dead.opens = false;
        m_driver.AddPrinter("QL A", deadFirst ? dead : live);
        m_driver.AddPrinter("QL B", deadFirst ? live : dead);
        const std::string liveName = deadFirst ? "QL B" : "QL A";
        const std::string deadName = deadFirst ? "QL A" : "QL B";
        Describe({});
        Connect();
        m_ui.ClearRecord();
        m_driver.ClearRecord();
        m_state.m_bUnattended = true;
        sendora::JobReport report;
        const JobResult result = sendora::TransferPackage(
            m_connection, m_ui, m_state, Package("mixed.vpk", MixedPackage()), false, &report);
        EXPECT_EQ(result, sendora::JOB_PRINTER_UNREACHABLE);
        EXPECT_EQ(sendora::UnattendedExitStatus(result, report), 6);
        // The live printer got exactly its own files once; the dead one's never went anywhere.
        EXPECT_EQ(m_driver.ReceivedModelIds(liveName),
                  std::vector<std::uint16_t>(deadFirst ? 1 : 4, live.productId));
        EXPECT_TRUE(m_driver.ReceivedData(deadName).empty());
        const std::vector<std::string> liveCommands = Commands(liveName);
        ASSERT_FALSE(liveCommands.empty());
        EXPECT_EQ(liveCommands.back(), "D") << "nothing asked after the live printer's run";
        EXPECT_TRUE(m_ui.Messages().empty());  // no printer ID error, no firmware hint
        const sendora::PrinterReport& gone = report.printers[deadFirst ? 0 : 1];
        EXPECT_EQ(gone.outcome, sendora::PrinterOutcome::NotReached);
        EXPECT_EQ(gone.causeCode, "port-failed");
        EXPECT_EQ(gone.result, sendora::JOB_PRINTER_UNREACHABLE);
        EXPECT_EQ(report.printers[deadFirst ? 1 : 0].outcome, sendora::PrinterOutcome::Delivered);
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
    }
}

// A status reply is checked against the printer being served: another model answering on its
// port is not that printer.
TEST_F(JobTest, AStatusReplyOfAnotherModelIsNotThePrinterBeingServed) {
    FakePrinter impostor{kModelA};  // "QL B" is described as model B
    m_driver.AddPrinter("QL B", impostor);
    Describe({});
    Connect();
    sendora::JobReport report;
    m_state.m_bUnattended = true;
    EXPECT_EQ(sendora::TransferPackage(m_connection, m_ui, m_state,
                                       Package("mixed.vpk", MixedPackage()), false, &report),
              sendora::JOB_PRINTER_UNREACHABLE);
    EXPECT_TRUE(m_driver.ReceivedData("QL B").empty());
    ASSERT_EQ(report.printers.size(), 2u);
    EXPECT_EQ(report.printers[1].outcome, sendora::PrinterOutcome::NotReached);
    EXPECT_EQ(report.printers[1].causeCode, "other-model");
    EXPECT_EQ(report.printers[1].causeText, "a printer of another model answered");
}

// An unattended start-up looks at the system once and unpacks meanwhile; the job must see the
// system as it is after unpacking, so a queue stopped in between gets nothing.
TEST_F(JobTest, AQueueStoppedWhileThePackageIsUnpackedGetsNothing) {
    Describe({});
    Connect();
    const std::string package = Package("mixed.vpk", MixedPackage());
    const platform::DescriptionSnapshot startUp;
    sendora::PrinterRefList reachable;
    ASSERT_EQ(sendora::ListReachablePrinters(m_connection.Printers(), reachable), 2);
    Describe({.aOnline = true, .bOnline = false});  // another process stops "QL B"
    sendora::JobReport report;
    m_state.m_bUnattended = true;
    EXPECT_EQ(sendora::TransferPackage(m_connection, m_ui, m_state, package, false, &report),
              sendora::JOB_OK);
    EXPECT_FALSE(Contacted("QL B"));
    EXPECT_EQ(m_driver.ReceivedData("QL A").size(), 4u);
    ASSERT_EQ(report.printers.size(), 1u);
    EXPECT_EQ(report.printers[0].queue, "QL A");
}

// A printer file the job cannot open when its turn comes is not a silent gap: the printer did
// not receive its files, and the report names the file.
TEST_F(JobTest, AFileThatCannotBeOpenedWhenItIsDueCountsAgainstItsPrinter) {
    Describe({});
    Connect();
    sendora::PrinterRefList reachable;
    ASSERT_EQ(sendora::ListReachablePrinters(m_connection.Printers(), reachable), 2);
    ASSERT_EQ(reachable.front()->GetPrinterName(), "QL A");
    const std::string good = (m_work / "good.vx3").string();
    WriteBytes(good, PrinterFile(kModelA, 0, Data('g', 500)));
    const std::string gone = (m_work / "gone.vx3").string();
    const std::vector<sendora::SendFile> sendList = {{good, nullptr}, {gone, nullptr}};
    sendora::PrinterReport report;
    report.queue = "QL A";
    report.files = {{good, 0, 500}, {gone, 0, 500}};
    EXPECT_EQ(sendora::ServePrinter(m_connection, m_ui, *reachable.front(), sendList, report),
              sendora::JOB_TRANSFER_FAILED);
    EXPECT_EQ(m_driver.ReceivedData("QL A"), std::vector<std::string>{Data('g', 500)});
    EXPECT_EQ(report.outcome, sendora::PrinterOutcome::FileRefused);
    EXPECT_EQ(report.causeCode, "file-unreadable");
    EXPECT_EQ(report.causeText, "gone.vx3 cannot be read");
    EXPECT_EQ(report.refusedFile, gone);
    EXPECT_EQ(report.filesStored, 1u);
    EXPECT_EQ(report.files[0].outcome, sendora::FileOutcome::Sent);
    EXPECT_EQ(report.files[1].outcome, sendora::FileOutcome::Refused);
}

TEST_F(JobTest, PackageChecksConfirmationAndUnpacking) {
    Describe({});
    Connect();
    const auto good = Package("good.vpk", MixedPackage());
    const auto capitals = Package("GOOD.VPK", MixedPackage());
    const auto zipName = Package("good.zip", MixedPackage());
    const auto corrupt = (m_work / "corrupt.vpk").string();
    WriteBytes(corrupt, "PK\x03\x04 this is no archive");
    const auto folder = (m_work / "folder.vpk").string();
    std::filesystem::create_directories(folder);

    struct Case {
        std::string path;
        bool confirm;
        std::optional<sendora::MsgAnswer> answer;
        JobResult expected;
        bool sends;
    };
    const Case cases[] = {
        {"", false, {}, sendora::JOB_PACKAGE_NOT_FOUND, false},
        {(m_work / "none.vpk").string(), false, {}, sendora::JOB_PACKAGE_NOT_FOUND, false},
        {zipName, true, {}, sendora::JOB_NOT_A_PACKAGE, false},
        {good, true, sendora::MsgAnswer::No, sendora::JOB_DECLINED, false},
        {good, true, sendora::MsgAnswer::Yes, sendora::JOB_OK, true},
        {capitals, false, {}, sendora::JOB_OK, true},
        {corrupt, false, {}, sendora::JOB_UNPACK_FAILED, false},
        {folder, false, {}, sendora::JOB_UNPACK_FAILED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_ui.ClearRecord();
        m_driver.ClearRecord();
        if (c.answer) m_ui.QueueAnswer(*c.answer);
        EXPECT_EQ(Run(c.path, c.confirm), c.expected);
        EXPECT_EQ(m_state.m_strPackagePath, c.path);
        EXPECT_EQ(!m_driver.Received().empty(), c.sends);
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
        const auto messages = m_ui.Messages();
        if (c.answer) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages[0].text, "OK to transfer good.vpk to the printer?");
            EXPECT_EQ(messages[0].buttons, sendora::MsgButtons::YesNo);
            EXPECT_EQ(messages[0].icon, sendora::MsgIcon::Information);
        }
        // Only a transfer that happened is confirmed to have happened.
        const auto texts = m_ui.MessageTexts();
        const bool doneShown = std::count(texts.begin(), texts.end(), kDone) == 1;
        EXPECT_EQ(doneShown, c.expected == sendora::JOB_OK);
    }
}

TEST_F(JobTest, UnattendedSuccessShowsNothing) {
    Describe({});
    Connect();
    EXPECT_EQ(Run(Package("good.vpk", MixedPackage()), false, true), sendora::JOB_OK);
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_EQ(m_driver.Received().size(), 5u);
}

TEST_F(JobTest, NoTemporaryFolderEndsTheJobBeforeUnpacking) {
    Describe({});
    Connect();
    const auto package = Package("good.vpk", MixedPackage());
    WriteBytes(m_work / "plain-file", "x");
    ScopedEnv tmp("TMPDIR", (m_work / "plain-file" / "below").string());
    EXPECT_EQ(Run(package), sendora::JOB_UNPACK_FAILED);
    EXPECT_TRUE(m_driver.Transcript().empty());
    EXPECT_TRUE(m_ui.Messages().empty());
}

// With a trusted key installed, a package without a good signature by it is refused before
// the question, before anything is unpacked (also ahead), and the refusal names the reason.
TEST_F(JobTest, ASignatureThatIsNotTrustedRefusesThePackageBeforeAnythingElse) {
    Describe({});
    Connect();
    const std::filesystem::path keys = m_root.Root() / "trusted-keys.d";
    m_root.WriteFile(keys / "maker.pub", signaturetest::kPublicKey);
    std::filesystem::permissions(keys, std::filesystem::perms(0755));
    std::filesystem::permissions(keys / "maker.pub", std::filesystem::perms(0644));
    const auto package = Package("labels.vpk", MixedPackage());
    struct Case {
        const char* what;
        std::optional<std::string> signature;
        const char* reason;
    };
    const Case cases[] = {
        {"unsigned", std::nullopt, "it is not signed."},
        {"another file's signature", signaturetest::kSignature,
         "its signature does not match its contents; it may have been changed after signing."},
        {"cut short", signaturetest::kSignature.substr(0, 90), "its signature file is damaged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_ui.ClearRecord();
        m_driver.ClearRecord();
        std::filesystem::remove(package + ".minisig");
        if (c.signature) WriteBytes(package + ".minisig", *c.signature);
        {
            sendora::EarlyUnpack ahead(package);
            ahead.Wait();
            EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());  // not unpacked ahead either
            EXPECT_EQ(sendora::TransferPackage(m_connection, m_ui, m_state, package, true, nullptr,
                                               &ahead),
                      sendora::JOB_SIGNATURE_REFUSED);
        }
        ASSERT_EQ(m_ui.Messages().size(), 1u);  // no question: the refusal only
        EXPECT_EQ(m_ui.Messages()[0].text,
                  std::string("labels.vpk\nThis Transfer Package file was not transferred: ") +
                      c.reason +
                      "\n\nOnly packages signed with a key that the administrator trusts can "
                      "be transferred.");
        EXPECT_EQ(m_ui.Messages()[0].icon, sendora::MsgIcon::Error);
        EXPECT_TRUE(m_driver.Transcript().empty());
        EXPECT_FALSE(m_state.m_signature.Accepted());
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
    }
}

// The unpacking ahead checks the signature first, and the job takes that verdict only while the
// path names the very file that was checked: the package is read for its signature once.
TEST_F(JobTest, TheCheckAheadServesOnlyWhileThePackageIsUnchanged) {
    Describe({});
    Connect();
    const std::filesystem::path keys = m_root.Root() / "trusted-keys.d";
    const auto package = (m_work / "labels.vpk").string();
    const std::vector<PackageEntry> entries = {{"A.VX3", PrinterFile(kModelA, 0, Data('1', 50))}};
    for (const bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "rewritten after the check" : "unchanged");
        m_ui.ClearRecord();
        m_driver.ClearRecord();
        Package("labels.vpk", entries);
        m_root.WriteFile(keys / "maker.pub", signaturetest::kPublicKey);
        std::filesystem::permissions(keys, std::filesystem::perms(0755));
        std::filesystem::permissions(keys / "maker.pub", std::filesystem::perms(0644));
        sendora::EarlyUnpack ahead(package);
        ahead.Wait();  // checked (unsigned, a key installed: refused) and not unpacked
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
        // Without the key the package would now be sent: only a new check can see that.
        std::filesystem::remove_all(keys);
        if (rewritten) Package("labels.vpk", entries);
        m_state.m_bUnattended = true;
        EXPECT_EQ(
            sendora::TransferPackage(m_connection, m_ui, m_state, package, false, nullptr, &ahead),
            rewritten ? sendora::JOB_OK : sendora::JOB_SIGNATURE_REFUSED);
        EXPECT_EQ(m_driver.ReceivedData("QL A").size(), rewritten ? 1u : 0u);
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
    }
}

// A package unpacked ahead (while start-up connects) serves the job only while the path
// still names that very file; otherwise the job's own unpacking decides, as if nothing had
// been unpacked ahead. Nothing unpacked ahead is ever left behind.
TEST_F(JobTest, APackageUnpackedAheadServesOnlyWhileThePathNamesTheSameFile) {
    Describe({});
    Connect();
    const std::vector<PackageEntry> first = {{"A.VX3", PrinterFile(kModelA, 0, Data('1', 500))}};
    const std::vector<PackageEntry> second = {{"A.VX3", PrinterFile(kModelA, 0, Data('2', 900))}};
    const auto path = (m_work / "ahead.vpk").string();
    const auto corrupt = [&] { WriteBytes(path, "PK\x03\x04 this is no archive"); };
    const auto writeFirst = [&] { Package("ahead.vpk", first); };
    const auto writeSecond = [&] { Package("ahead.vpk", second); };

    struct Case {
        const char* name;
        std::function<void()> before;  // the package when the unpacking ahead starts
        std::function<void()> after;   // what happens to it before the job takes it
        JobResult expected;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {"unchanged", writeFirst, [] {}, sendora::JOB_OK, {Data('1', 500)}},
        {"rewritten in place", writeFirst, writeSecond, sendora::JOB_OK, {Data('2', 900)}},
        {"replaced by another file",
         writeFirst,
         [&] {
             Package("other.vpk", second);
             std::filesystem::rename(m_work / "other.vpk", path);
         },
         sendora::JOB_OK,
         {Data('2', 900)}},
        {"removed",
         writeFirst,
         [&] { std::filesystem::remove(path); },
         sendora::JOB_PACKAGE_NOT_FOUND,
         {}},
        {"mended after a failed unpacking",
         corrupt,
         writeSecond,
         sendora::JOB_OK,
         {Data('2', 900)}},
        {"damaged after unpacking", writeFirst, corrupt, sendora::JOB_UNPACK_FAILED, {}},
        {"still damaged", corrupt, [] {}, sendora::JOB_UNPACK_FAILED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.ClearRecord();
        m_driver.ClearRecord();
        c.before();
        {
            sendora::EarlyUnpack ahead(path);
            ahead.Wait();
            c.after();
            m_state.m_bUnattended = true;
            EXPECT_EQ(
                sendora::TransferPackage(m_connection, m_ui, m_state, path, false, nullptr, &ahead),
                c.expected);
        }
        EXPECT_EQ(m_driver.ReceivedData("QL A"), c.received);
        EXPECT_TRUE(m_ui.Messages().empty());
        EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
    }

    // Not taken at all (start-up ended first): the folder goes with the object.
    writeFirst();
    {
        sendora::EarlyUnpack ahead(path);
        ahead.Wait();
        EXPECT_EQ(LeftoverTempFolders(m_tempBase).size(), 1u);
    }
    EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
}

// Files go while later ones are sent, but a file stays in the temporary folder until the last
// printer that needs it has it: printers A and C (one model) get A00..A39, B between them gets
// E00..E19. At each send, the files the printer has not been sent yet, and all files a later
// printer still needs, must be there.
TEST_F(JobTest, AFileStaysUntilTheLastPrinterNeedingItHasIt) {
    Describe({.aOnline = true, .bOnline = true, .cOnline = true});
    const auto name = [](char prefix, int i) {
        return std::string(1, prefix) + (i < 10 ? "0" : "") + std::to_string(i) + ".VX3";
    };
    std::vector<PackageEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back({name('A', i), PrinterFile(kModelA, 0, Data('a', 300 + i))});
    }
    for (int i = 0; i < 20; ++i) {
        entries.push_back({name('E', i), PrinterFile(kModelB, 0, Data('e', 300 + i))});
    }

    std::mutex mutex;
    std::vector<std::string> missing;
    // At send `number`, files prefix[from..count) must be in the job's folder.
    const auto watch = [&](const std::string& printer, char prefix, int count, bool lastPrinter) {
        return [&, printer, prefix, count, lastPrinter](int number) {
            const auto folders = LeftoverTempFolders(m_tempBase);
            std::lock_guard lock(mutex);
            if (folders.size() != 1) {
                missing.push_back(printer + ": no temporary folder");
                return;
            }
            for (int i = lastPrinter ? number : 0; i < count; ++i) {
                if (!std::filesystem::exists(m_tempBase / folders[0] / name(prefix, i))) {
                    missing.push_back(printer + " send " + std::to_string(number) + ": " +
                                      name(prefix, i));
                }
            }
        };
    };
    m_driver.AddPrinter("QL A", {.productId = kModelA, .onSend = watch("QL A", 'A', 40, false)});
    m_driver.AddPrinter("QL B", {.productId = kModelB, .onSend = watch("QL B", 'E', 20, true)});
    m_driver.AddPrinter("QL C", {.productId = kModelA, .onSend = watch("QL C", 'A', 40, true)});
    Connect();

    EXPECT_EQ(Run(Package("many.vpk", entries)), sendora::JOB_OK);
    EXPECT_TRUE(missing.empty()) << missing.front();
    EXPECT_EQ(m_driver.ReceivedData("QL A").size(), 40u);
    EXPECT_EQ(m_driver.ReceivedData("QL C"), m_driver.ReceivedData("QL A"));
    EXPECT_EQ(m_driver.ReceivedData("QL B").size(), 20u);
    EXPECT_TRUE(LeftoverTempFolders(m_tempBase).empty());
}

}  // namespace
}  // namespace transfertest
