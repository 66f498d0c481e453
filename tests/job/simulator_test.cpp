// The transfer job with the real driver library against simulated printers on loopback:
// what each printer stores, byte for byte, and what crossed the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sendora/job/transfer_package.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/driver_table.h"
#include "sendora/transfer/printer_connection.h"
#include "tests/transfer/transfer_test_support.h"
#include "testsupport/printer_sim_process.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_system_root.h"
#include "tools/sample-driver/demo_root.h"

namespace transfertest {
namespace {

// The files a simulator stored, in the order it stored them.
std::vector<std::string> Stored(const testsupport::PrinterSimProcess& sim) {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(sim.StoreFolder(), ec)) {
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> files;
    for (const auto& path : paths) {
        const auto bytes = testsupport::ReadFileBytes(path);
        files.emplace_back(bytes.begin(), bytes.end());
    }
    return files;
}

// The command letters the simulator received after the first `skip` bytes of its transcript,
// in order ("<- command X").
std::string Commands(const testsupport::PrinterSimProcess& sim, std::size_t skip) {
    std::istringstream lines(sim.Transcript().substr(skip));
    std::string line, letters;
    const std::string mark = "<- command ";
    for (std::string l; std::getline(lines, l);) {
        const auto at = l.find(mark);
        if (at != std::string::npos && at + mark.size() < l.size()) letters += l[at + mark.size()];
    }
    return letters;
}

class SimulatorJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sendora::ForceLanguage(sendora::Language::English);
        m_tmpdir.emplace("TMPDIR", (m_root.Root().parent_path()).string());
    }
    void TearDown() override { sendora::ForceLanguage(std::nullopt); }

    // Two simulated printers, "Sim A" (model A) and "Sim B" (model B), each with its options.
    void Start(std::vector<std::string> argsA, std::vector<std::string> argsB,
               std::optional<std::uint32_t> changeCmdA = std::nullopt) {
        argsA.insert(argsA.begin(), {"--product-id", std::to_string(kModelA)});
        argsB.insert(argsB.begin(), {"--product-id", std::to_string(kModelB)});
        m_simA = std::make_unique<testsupport::PrinterSimProcess>(argsA);
        m_simB = std::make_unique<testsupport::PrinterSimProcess>(argsB);
        ASSERT_TRUE(m_simA->Started() && m_simB->Started());

        sampledriver::DemoSystem system;
        auto queueA = sampledriver::Queue("Sim A", "Velmora LS-820", m_simA->PortName());
        auto queueB = sampledriver::Queue("Sim B", "Velmora LS-1100", m_simB->PortName());
        queueA.attributes = queueB.attributes = 0x800;
        system.queues = {queueA, queueB};
        auto driverA = sampledriver::RegisteredDriver("Velmora LS-820", kModelA);
        if (changeCmdA) driverA.registration->values["TransferChangeCmd"] = *changeCmdA;
        system.drivers = {driverA, sampledriver::RegisteredDriver("Velmora LS-1100", kModelB)};
        std::string error;
        ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
        // Start-up's connection fills the printer list.
        sendora::ConnectPrinter(m_connection, m_ui, "");
        m_ui.ClearRecord();
        // The simulator writes its transcript as the bytes arrive: wait until start-up's
        // initialise command is in it, so the job's commands are counted from here.
        for (int i = 0; i < 200 && Commands(*m_simA, 0).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_startupTranscriptA = m_simA->Transcript().size();
    }

    sendora::JobResult Send(const std::vector<PackageEntry>& entries) {
        const auto package = m_root.Root().parent_path() / "labels.vpk";
        EXPECT_TRUE(BuildPackage(package, entries));
        return sendora::TransferPackage(m_connection, m_ui, m_state, package.string(), false);
    }

    testsupport::TempSystemRoot m_root;
    std::optional<ScopedEnv> m_tmpdir;
    testsupport::ScriptedUi m_ui;
    sendora::CPrinterList m_printers;
    sendora::PrinterConnection m_connection{m_printers};
    sendora::PackageJobState m_state;
    std::unique_ptr<testsupport::PrinterSimProcess> m_simA, m_simB;
    std::size_t m_startupTranscriptA = 0;
};

TEST_F(SimulatorJobTest, EachPrinterStoresExactlyItsFilesInOrder) {
    Start({"--window", "4096"}, {});
    const std::string a3 = PrinterFile(kModelA, 3, std::string(5000, 'a'), 80);
    const std::string b = PrinterFile(kModelA, 0, std::string(1300, 'b'));
    const std::string c3 = PrinterFile(kModelA, 3, std::string(20000, 'c'), 128);
    const std::string d = PrinterFile(kModelA, 1, std::string(512, 'd'));
    const std::string e = PrinterFile(kModelB, 0, std::string(70000, 'e'));
    EXPECT_EQ(Send({{"A.VX3", a3}, {"B.VX3", b}, {"C.VX3", c3}, {"D.VX3", d}, {"E.VX3", e}}),
              sendora::JOB_OK);
    EXPECT_EQ(Stored(*m_simA), (std::vector<std::string>{c3, a3, b, d}));
    EXPECT_EQ(Stored(*m_simB), std::vector<std::string>{e});
    EXPECT_EQ(m_ui.MessageTexts(),
              std::vector<std::string>{"The transfer was completed successfully."});
    EXPECT_EQ(m_ui.Percents().back(), 100u);
}

TEST_F(SimulatorJobTest, ModeChangeRunAndRestartInThatOrder) {
    Start({}, {}, 1u);
    EXPECT_EQ(Send({{"A.VX3", PrinterFile(kModelA, 0, std::string(3000, 'a'))}}), sendora::JOB_OK);
    // The job's connection (I), the mode change, the two probes, the worker's I and the
    // file, the restart. The restart has no reply, so the job may end before the simulator
    // has written it to its transcript: wait for it (bounded) before comparing.
    const std::string expected = "IMISISIDm";
    for (int i = 0; i < 200 && Commands(*m_simA, m_startupTranscriptA).size() < expected.size();
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Commands(*m_simA, m_startupTranscriptA), expected) << m_simA->Transcript();
    EXPECT_EQ(Commands(*m_simB, 0).find('D'), std::string::npos);
}

TEST_F(SimulatorJobTest, RefusalMidFileFailsAndLaterPrintersGetNothing) {
    {
        Start({"--window", "4096", "--fault", "refuse@window:2"}, {});
        const std::string second = PrinterFile(kModelA, 0, std::string(10000, 's'));
        EXPECT_EQ(Send({{"First.VX3", PrinterFile(kModelA, 3, std::string(1000, 'f'))},
                        {"Second.VX3", second},
                        {"E.VX3", PrinterFile(kModelB, 0, std::string(100, 'e'))}}),
                  sendora::JOB_TRANSFER_FAILED);
        const auto stored = Stored(*m_simA);
        EXPECT_EQ(std::count(stored.begin(), stored.end(), second), 0);
        EXPECT_TRUE(Stored(*m_simB).empty());
        EXPECT_TRUE(m_ui.Messages().empty());  // the caller reports 7
    }
}

TEST_F(SimulatorJobTest, CancelStopsTheRunAndLaterFilesAreNotStored) {
    Start({"--window", "65536"}, {});
    // Files are sent in name order.
    m_ui.CancelWhen([](const testsupport::ProgressEvent& e) {
        return e.kind == testsupport::ProgressEvent::Kind::FileText &&
               e.text == "Transferring B-Two";
    });
    const std::string one = PrinterFile(kModelA, 0, std::string(2000, '1'));
    EXPECT_EQ(Send({{"A-One.VX3", one},
                    {"B-Two.VX3", PrinterFile(kModelA, 0, std::string(30000, '2'))},
                    {"C-Three.VX3", PrinterFile(kModelA, 0, std::string(2000, '3'))},
                    {"E.VX3", PrinterFile(kModelB, 0, std::string(100, 'e'))}}),
              sendora::JOB_CANCELLED);
    EXPECT_EQ(Stored(*m_simA), std::vector<std::string>{one});
    EXPECT_TRUE(Stored(*m_simB).empty());
}

// Cancel pressed once a file's last byte is out is too late for that file: the printer stores
// it and confirms (here 1.5 s later), so it counts as stored and sent; the next is not begun.
TEST_F(SimulatorJobTest, CancelAfterAFilesLastByteStopsOnlyTheFilesAfterIt) {
    Start({"--window", "65536", "--fault", "stall@final", "--stall-ms", "1500"}, {});
    const std::string one = PrinterFile(kModelA, 0, std::string(2000, '1'));
    const std::string two = PrinterFile(kModelA, 0, std::string(2000, '2'));
    // One is half of the bytes: the bar reaches 50 % only with its last chunk.
    m_ui.CancelWhen([](const testsupport::ProgressEvent& e) {
        return e.kind == testsupport::ProgressEvent::Kind::Percent && e.number == 50;
    });
    const auto package = m_root.Root().parent_path() / "labels.vpk";
    ASSERT_TRUE(BuildPackage(package, {{"A-One.VX3", one}, {"B-Two.VX3", two}}));
    sendora::JobReport report;
    EXPECT_EQ(
        sendora::TransferPackage(m_connection, m_ui, m_state, package.string(), false, &report),
        sendora::JOB_CANCELLED);
    EXPECT_TRUE(m_ui.CancelPressed());
    EXPECT_EQ(Stored(*m_simA), std::vector<std::string>{one});
    const std::string commands = Commands(*m_simA, m_startupTranscriptA);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 'D'), 1) << commands;
    ASSERT_FALSE(report.printers.empty());
    const sendora::PrinterReport& a = report.printers.front();
    ASSERT_EQ(a.files.size(), 2u);
    EXPECT_EQ(a.files[0].outcome, sendora::FileOutcome::Sent);
    EXPECT_EQ(a.files[1].outcome, sendora::FileOutcome::NotAttempted);
    EXPECT_EQ((std::pair{a.filesStored, a.bytesSent}),
              (std::pair{std::size_t{1}, std::uint64_t{2000}}));
}

}  // namespace
}  // namespace transfertest
