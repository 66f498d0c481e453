// Which queues a transfer leaves out and why: the reason for each kind of queue, in the order
// the reasons are tried, and the lines that follow the message of no usable printer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/spooler.h"
#include "sendora/common/format_text.h"
#include "sendora/job/left_out_queues.h"
#include "sendora/job/no_printer_causes.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "testsupport/temp_system_root.h"
#include "tools/sample-driver/demo_root.h"

namespace {

using sampledriver::Queue;
using sampledriver::RegisteredDriver;
using sendora::QueueVerdict;

class LeftOutTest : public ::testing::Test {
  protected:
    void Write(const sampledriver::DemoSystem& system) {
        std::string error;
        ASSERT_TRUE(sampledriver::WriteDemoRoot(m_root.Root(), system, error)) << error;
    }

    testsupport::TempSystemRoot m_root;
};

TEST_F(LeftOutTest, EveryQueueNotServedHasTheFirstReasonThatApplies) {
    sampledriver::DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    sampledriver::DemoDriver monitored = RegisteredDriver("Velmora QL-mon", 0x5678);
    monitored.monitor = "Lumetta Monitor";
    system.drivers.push_back(monitored);
    sampledriver::DemoDriver foreign;
    foreign.name = "Other Label";
    foreign.papers = sampledriver::DefaultPapers();
    system.drivers.push_back(foreign);

    const char* kPort = "socket://127.0.0.1:9";
    struct Case {
        const char* queue;
        const char* driver;
        const char* port;
        std::uint32_t attributes;
        bool openable;
        QueueVerdict verdict;  // Kept: served, so not left out
    };
    const Case cases[] = {
        {"Served", "Velmora LS-820", kPort, 0, true, QueueVerdict::Kept},
        // Hidden wins over every later reason, offline over the family check.
        {"Hidden", "Other Label", kPort, 0x20 | 0x400, true, QueueVerdict::Hidden},
        {"Offline", "Other Label", kPort, 0x400, true, QueueVerdict::Offline},
        {"EPS Label", "Velmora LS-820", kPort, 0, true, QueueVerdict::ExcludedName},
        {"Locked", "Velmora LS-820", kPort, 0, false, QueueVerdict::CannotOpen},
        {"Foreign", "Other Label", kPort, 0, true, QueueVerdict::DriverNotRegistered},
        {"Monitored", "Velmora QL-mon", kPort, 0, true, QueueVerdict::MonitorHoldsPort},
        {"Bidi ipp", "Velmora QL-mon", "ipp://h/ipp/print", 0x800, true, QueueVerdict::NotRawPort},
        {"Lpd", "Velmora LS-820", "lpd://h/q", 0, true, QueueVerdict::NotRawPort},
    };
    for (const Case& c : cases) {
        system.queues.push_back(Queue(c.queue, c.driver, c.port));
        system.queues.back().attributes = c.attributes;
        system.queues.back().openable = c.openable;
    }
    Write(system);
    sendora::CPrinterList list;
    ASSERT_TRUE(list.Refresh());

    std::map<std::string, sendora::LeftOutQueue> leftOut;
    for (sendora::LeftOutQueue& q : sendora::ListLeftOutQueues(list, {"Served"})) {
        leftOut[q.queue] = q;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        if (c.verdict == QueueVerdict::Kept) {
            EXPECT_EQ(leftOut.count(c.queue), 0u);
            continue;
        }
        ASSERT_EQ(leftOut.count(c.queue), 1u);
        EXPECT_EQ(sendora::QueueVerdictCode(leftOut[c.queue].verdict),
                  std::string(sendora::QueueVerdictCode(c.verdict)));
    }
    EXPECT_EQ(leftOut.size(), std::size(cases) - 1);
    // The reason names what is wrong: the driver, the port.
    EXPECT_EQ(leftOut["Foreign"].reason,
              sendora::FormatText(sendora::LoadString(sendora::ids::kQueueDriverNotRegistered),
                                  {"Other Label"}));
    EXPECT_NE(leftOut["Lpd"].reason.find("lpd://h/q"), std::string::npos);
    EXPECT_EQ(
        sendora::LeftOutLine(leftOut["Hidden"]),
        "Queue \"Hidden\" was left out: " + sendora::LoadString(sendora::ids::kQueueHidden) + ".");
}

TEST_F(LeftOutTest, WithoutQueuesTheCauseIsSaidAndAJobSaysWhatTheFilesWereFor) {
    Write({});
    const std::vector<sendora::LeftOutQueue> none;
    EXPECT_EQ(sendora::ExplainNoUsablePrinter(none, nullptr),
              (std::vector<std::string>{sendora::LoadString(sendora::ids::kNoQueue)}));

    sampledriver::DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    system.queues.push_back(Queue("Office", "Velmora LS-820", "socket://127.0.0.1:9"));
    Write(system);
    sendora::JobReport report;
    report.printers.push_back({});
    report.printers.back().queue = "Office";
    report.printers.back().productId = 0x1234;
    report.unmatchedFiles = {"/t/a.vx3", "/t/b.vx3"};
    report.unmatchedModels = {0x0999, 0x5678};
    EXPECT_EQ(
        sendora::ExplainNoUsablePrinter(none, &report),
        (std::vector<std::string>{sendora::FormatText(
            sendora::LoadString(sendora::ids::kNoFileMatches), {"0x0999, 0x5678", "0x1234"})}));
    report.unmatchedFiles.clear();
    report.unmatchedModels.clear();
    EXPECT_EQ(sendora::ExplainNoUsablePrinter(none, &report),
              (std::vector<std::string>{sendora::LoadString(sendora::ids::kNoPrinterFiles)}));
}

}  // namespace
