// The CUPS back end against a private cupsd on loopback (testsupport/private_cupsd.h): queues
// added with lpadmin, read back through the spooler interface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/cups_budget.h"
#include "platform/cups_spooler.h"
#include "platform/description_snapshot.h"
#include "platform/devmode.h"
#include "platform/process_configuration.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "testsupport/private_cupsd.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::PrinterInfo;
using platform::SpoolerResult;
using testsupport::PrivateCupsd;

// A file that cannot be opened gives an empty string, so a log that does not exist yet simply
// counts no requests.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The queues every test here starts from.
class CupsSpoolerTest : public ::testing::Test {
  protected:
    // A skip here also keeps the test body from running. The back end is chosen before the queues
    // are added, and a queue that cannot be added ends the set-up at once.
    void SetUp() override {
        if (!m_cupsd.Running()) GTEST_SKIP() << m_cupsd.SkipReason();
        ::setenv("SENDORA_SPOOLER", "cups", 1);
        platform::RereadConfigurationForTesting();
        const std::string ls820 = PrivateCupsd::SamplePpd("LS-820").string();
        const std::string ls1100 = PrivateCupsd::SamplePpd("LS-1100").string();
        std::string other = ReadText(ls820);
        // The replaced line is 27 characters long. Only the nickname changes, so this queue
        // differs from LS820 in its driver name while its papers stay the same; if the line were
        // missing, replace would throw.
        other.replace(other.find("*NickName: \"Velmora LS-820\""), 27,
                      "*NickName: \"Acme Label 4\"");
        m_root.WriteFile("acme.ppd", other);
        const std::string acme = (m_root.Root() / "acme.ppd").string();
        // The -E stands after -p, where lpadmin takes it as "enable and accept jobs"; in front of
        // it, it would ask for encryption.
        ASSERT_EQ(
            m_cupsd.Lpadmin({"-p", "LS820", "-v", "socket://127.0.0.1:9101", "-P", ls820, "-E"}),
            0);
        ASSERT_EQ(
            m_cupsd.Lpadmin({"-p", "LS1100", "-v", "socket://127.0.0.1:9102", "-P", ls1100, "-E"}),
            0);
        ASSERT_EQ(
            m_cupsd.Lpadmin({"-p", "Acme", "-v", "socket://127.0.0.1:9103", "-P", acme, "-E"}), 0);
        ASSERT_EQ(
            m_cupsd.Lpadmin({"-p", "Stopped", "-v", "socket://127.0.0.1:9104", "-P", ls820, "-E"}),
            0);
        // Shares its PPD with LS820, so being stopped is what must make this queue offline.
        ASSERT_EQ(m_cupsd.Run("cupsdisable", {"Stopped"}), 0);
        // Added without a PPD: the queue that has neither a driver of its own nor papers.
        ASSERT_EQ(m_cupsd.Lpadmin({"-p", "Raw", "-v", "file:///dev/usb/lp7", "-E"}), 0);
        ASSERT_EQ(
            m_cupsd.Lpadmin({"-p", "Ipp", "-v", "ipp://127.0.0.1:9/ipp/print", "-P", ls820, "-E"}),
            0);
    }

    platform::Spooler& Spooler() { return platform::DefaultSpooler(); }

    // Asks for local queues and connections together, so the result does not depend on which side
    // a queue is counted. A failed list is reported but does not stop the test; the caller then
    // gets whatever was listed, keyed by the exact queue name.
    std::map<std::string, PrinterInfo> Queues(std::uint32_t level = 2) {
        std::vector<PrinterInfo> printers;
        EXPECT_EQ(Spooler().EnumPrinters(
                      platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS, "", level,
                      printers),
                  SpoolerResult::Ok)
            << Spooler().LastErrorText();
        std::map<std::string, PrinterInfo> byName;
        for (auto& printer : printers) byName[printer.printerName] = printer;
        return byName;
    }

    platform::DevMode DefaultDevMode(const std::string& queue) {
        platform::PrinterHandle handle;
        EXPECT_EQ(Spooler().OpenPrinter(queue, handle), SpoolerResult::Ok);
        // The first call, with empty buffers and mode 0, gives the size needed, private part
        // included; the second one fills a buffer of that size.
        std::vector<std::uint8_t> buffer(Spooler().DocumentProperties(handle, {}, {}, 0));
        EXPECT_EQ(Spooler().DocumentProperties(handle, buffer, {}, platform::DM_OUT_BUFFER),
                  platform::IDOK);
        platform::DevMode devMode{};
        EXPECT_TRUE(platform::ReadDevMode(buffer, devMode));
        return devMode;
    }

    // How many queue lists the server was asked for so far. cupsd writes its log when it gets
    // round to it: wait until the count stops at `atLeast` or more.
    int ListRequests(int atLeast = 0) const { return Requests("CUPS-Get-Printers", atLeast); }
    // Looks again every 50 ms, at most 40 times, so for about two seconds. If the count stays
    // short it is returned as it is, and the caller's comparison fails. With `atLeast` 0 there is
    // no waiting.
    int Requests(const char* operation, int atLeast = 0) const {
        int count = CountRequests(operation);
        for (int i = 0; i < 40 && count < atLeast; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            count = CountRequests(operation);
        }
        return count;
    }
    int CountRequests(const char* operation) const {
        std::istringstream log(ReadText(m_cupsd.Folder() / "log" / "access_log"));
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            // The spaces on both sides make the operation match as a whole word of the log line.
            if (line.find(std::string(" ") + operation + " ") != std::string::npos) ++count;
        }
        return count;
    }

    // Declared before the cupsd, so it is destroyed after it: the server is gone before its
    // surroundings are.
    testsupport::TempSystemRoot m_root;
    PrivateCupsd m_cupsd;
};

TEST_F(CupsSpoolerTest, QueuesMapToPortDriverStateAndPapers) {
    auto queues = Queues();
    ASSERT_EQ(queues.size(), 6u);
    struct Expected {
        const char* queue;
        const char* port;
        const char* driver;
        bool offline;
        int papers;
    };
    for (const Expected& e :
         {Expected{"LS820", "socket://127.0.0.1:9101", "Velmora LS-820", false, 2},
          Expected{"LS1100", "socket://127.0.0.1:9102", "Velmora LS-1100", false, 2},
          Expected{"Acme", "socket://127.0.0.1:9103", "Acme Label 4", false, 2},
          Expected{"Stopped", "socket://127.0.0.1:9104", "Velmora LS-820", true, 2},
          Expected{"Raw", "file:///dev/usb/lp7", "Local Raw Printer", false, 0},
          Expected{"Ipp", "ipp://127.0.0.1:9/ipp/print", "Velmora LS-820", false, 2}}) {
        SCOPED_TRACE(e.queue);
        // A missing queue would be added here as an empty record, and the comparisons below would
        // then fail.
        const PrinterInfo& queue = queues[e.queue];
        EXPECT_EQ(queue.portName, e.port);
        EXPECT_EQ(queue.driverName, e.driver);
        EXPECT_FALSE(queue.serverName.has_value());  // the loopback server is this machine's
        EXPECT_EQ((queue.attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0, e.offline);
        // With empty buffers the call only counts the papers.
        EXPECT_EQ(Spooler().DeviceCapabilities(e.queue, "", platform::DC_PAPERNAMES, {}, {}),
                  e.papers);
        EXPECT_EQ(platform::QueuePortName(e.queue), e.port);
    }
    EXPECT_EQ(platform::QueuePortName("ls1100"), "socket://127.0.0.1:9102");  // case ignored

    // Papers of LS-1100 in the PPD's order: names, sizes and numbers.
    std::vector<std::uint8_t> names(2 * platform::kPaperNameBytes);
    // A paper size is two 32-bit numbers, width and length, so 8 bytes for each paper.
    std::vector<std::uint8_t> sizes(2 * 8);
    std::vector<std::uint8_t> numbers(2 * 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS1100", "", platform::DC_PAPERNAMES, names, {}), 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS1100", "", platform::DC_PAPERSIZE, sizes, {}), 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS1100", "", platform::DC_PAPERS, numbers, {}), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(names.data()), "102x51mm");
    // Names lie in fields of fixed size, so the second one starts at byte 64 however short the
    // first is.
    EXPECT_STREQ(reinterpret_cast<const char*>(names.data() + 64), "62x100mm");
    std::int32_t size[4];
    // Copied out, because the byte buffer cannot simply be read as an array of integers.
    std::memcpy(size, sizes.data(), sizeof size);
    // Sizes are in tenths of a millimetre: 102x51mm gives 1020 and 510, 62x100mm gives 620 and
    // 1000.
    EXPECT_EQ(std::vector<int>(size, size + 4), (std::vector<int>{1020, 510, 620, 1000}));

    // The same media has the same number on every queue and in every run.
    std::vector<std::uint8_t> numbers820(2 * 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS820", "", platform::DC_PAPERS, numbers820, {}), 2);
    // The first paper of LS820 is the second of LS1100, whose number starts at byte 2.
    EXPECT_EQ(std::memcmp(numbers820.data(), numbers.data() + 2, 2), 0);

    // The default DEVMODE: the PPD's default size, portrait.
    const platform::DevMode devMode = DefaultDevMode("LS1100");
    EXPECT_NE(devMode.dmFields & platform::DM_PAPERSIZE, 0u);
    EXPECT_EQ(std::memcmp(&devMode.dmPaperSize, numbers.data(), 2), 0);
    EXPECT_EQ(platform::FieldText(devMode.dmFormName), "102x51mm");
    EXPECT_EQ(devMode.dmOrientation, platform::DMORIENT_PORTRAIT);

    // No language monitor, so a queue counts usable unless stopped.
    platform::PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS820", handle), SpoolerResult::Ok);
    platform::DriverInfo driver;
    ASSERT_EQ(Spooler().GetPrinterDriver(handle, 3, driver), SpoolerResult::Ok);
    EXPECT_EQ(driver.name, "Velmora LS-820");
    EXPECT_FALSE(driver.monitorName.has_value());
    // An unknown queue is told apart from a failed exchange, which gives IoError.
    EXPECT_EQ(Spooler().OpenPrinter("No Such Queue", handle), SpoolerResult::NotFound);
}

TEST_F(CupsSpoolerTest, OneListServesASnapshotAndEachListOutsideOneAsksAfresh) {
    // The log already holds the requests made before this point, so the test compares differences,
    // not totals.
    const int lists = ListRequests();
    const int singles = Requests("Get-Printer-Attributes");
    {
        // A start-up: a refresh with every queue's calls, the reachable checks, the left-out
        // list. One answer serves every level.
        const platform::DescriptionSnapshot startUp;
        // The first list in the snapshot, and the one that goes to the server; the calls in the
        // loop must all be served from its answer.
        const auto queues = Queues(4);
        ASSERT_EQ(queues.size(), 6u);
        for (const auto& [name, info] : queues) {
            platform::PrinterHandle handle;
            ASSERT_EQ(Spooler().OpenPrinter(name, handle), SpoolerResult::Ok);
            PrinterInfo record;
            ASSERT_EQ(Spooler().GetPrinter(handle, 2, record), SpoolerResult::Ok);
            // 156 bytes is a DEVMODE without its private part, the least that any queue may need.
            EXPECT_GE(Spooler().DocumentProperties(handle, {}, {}, 0), 156);
            // Zero is a good result here, because Raw has no papers; a failure would be -1.
            EXPECT_GE(Spooler().DeviceCapabilities(name, "", platform::DC_PAPERNAMES, {}, {}), 0);
        }
        // The brief level is answered from the full list already held, so port and state must be
        // there too.
        const auto brief = Queues(5);
        EXPECT_EQ(brief.at("LS820").portName, "socket://127.0.0.1:9101");
        EXPECT_EQ(brief.at("Stopped").attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE,
                  platform::PRINTER_ATTRIBUTE_WORK_OFFLINE);
        EXPECT_EQ(Queues(2).at("Acme").driverName, "Acme Label 4");
        EXPECT_EQ(ListRequests(lists + 1) - lists, 1);
        {
            // Sending within it looks afresh, and so does the snapshot once the pause ends.
            const platform::DescriptionSnapshotPause sending;
            EXPECT_EQ(Queues(5).size(), 6u);
            EXPECT_EQ(ListRequests(lists + 2) - lists, 2);
        }
        // The list taken before the pause no longer counts, so this call asks the server, and the
        // level 2 call after it shares that answer.
        EXPECT_EQ(Queues(4).size(), 6u);
        EXPECT_EQ(Queues(2).size(), 6u);
        EXPECT_EQ(ListRequests(lists + 3) - lists, 3);
    }
    // Opening the queues in the snapshot did not ask for them one by one either.
    EXPECT_EQ(Requests("Get-Printer-Attributes") - singles, 0);
    // Outside a snapshot every list asks.
    Queues(4);
    Queues(5);
    // One list in the snapshot, one in the pause, one after it and two outside make five.
    EXPECT_EQ(ListRequests(lists + 5) - lists, 5);
}

// What a start-up planned from its snapshot is never sent to unseen: the queue the port
// library opens (its own copy of the spooler, outside any snapshot) is asked for afresh.
TEST_F(CupsSpoolerTest, AQueueRemovedAfterTheSnapshotListedItIsNotFoundWhenOpenedToSend) {
    const std::unique_ptr<platform::Spooler> portLibrary = platform::OpenCupsSpooler();
    platform::PrinterHandle handle;
    // Opened while the queue still exists, so that a record remembered from here would show in the
    // checks further down.
    ASSERT_EQ(portLibrary->OpenPrinter("LS1100", handle), SpoolerResult::Ok);
    {
        const platform::DescriptionSnapshot startUp;
        ASSERT_EQ(Queues(4).count("LS1100"), 1u);
        // The queue is removed from the server while the snapshot still holds it.
        ASSERT_EQ(m_cupsd.Lpadmin({"-x", "LS1100"}), 0);
        // The snapshot keeps what it saw: the plan may still name the queue.
        EXPECT_EQ(Queues(5).count("LS1100"), 1u);
        EXPECT_EQ(platform::QueuePortName("LS1100"), "socket://127.0.0.1:9102");
        {
            const platform::DescriptionSnapshotPause sending;
            // The pause lifts the snapshot for this lookup, so the server's present state counts.
            EXPECT_EQ(Spooler().OpenPrinter("LS1100", handle), SpoolerResult::NotFound);
            EXPECT_FALSE(platform::QueuePortName("LS1100").has_value());
            // A queue that still exists is found in the same pause, so the missing port above
            // comes from the removal and not from a failed exchange.
            EXPECT_EQ(platform::QueuePortName("ls820"), "socket://127.0.0.1:9101");
            // The port library (its own copy, never in the program's snapshot) had opened it
            // before; it asks again all the same.
            EXPECT_EQ(portLibrary->OpenPrinter("ls1100", handle), SpoolerResult::NotFound);
            // The failure value, not 0, which would mean a queue without papers.
            EXPECT_EQ(portLibrary->DeviceCapabilities("LS1100", "", platform::DC_PAPERS, {}, {}),
                      -1);
        }
    }
    // With the snapshot gone the server is asked, and the list has lost just the removed queue.
    EXPECT_EQ(Queues(4).count("LS1100"), 0u);
    EXPECT_EQ(Queues(4).size(), 5u);
}

TEST_F(CupsSpoolerTest, ASpoolerThatOpensOneQueueAsksForThatQueueAlone) {
    // A spooler that has listed nothing yet, as in the port library opening one printer.
    const std::unique_ptr<platform::Spooler> fresh = platform::OpenCupsSpooler();
    const int lists = ListRequests();
    const int singles = Requests("Get-Printer-Attributes");
    struct Case {
        const char* asked;
        SpoolerResult result;
        const char* port;
        const char* driver;
    };
    // The second name is in another case than the queue's, and the third does not exist: each must
    // still cost one request.
    const Case cases[] = {
        {"LS820", SpoolerResult::Ok, "socket://127.0.0.1:9101", "Velmora LS-820"},
        {"ls1100", SpoolerResult::Ok, "socket://127.0.0.1:9102", "Velmora LS-1100"},
        {"No-Such-Queue", SpoolerResult::NotFound, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        platform::PrinterHandle handle;
        ASSERT_EQ(fresh->OpenPrinter(c.asked, handle), c.result) << fresh->LastErrorText();
        if (c.result != SpoolerResult::Ok) continue;
        PrinterInfo record;
        ASSERT_EQ(fresh->GetPrinter(handle, 2, record), SpoolerResult::Ok);
        EXPECT_EQ(record.portName, c.port);
        EXPECT_EQ(record.driverName, c.driver);
        EXPECT_GE(fresh->DeviceCapabilities(c.asked, "", platform::DC_PAPERNAMES, {}, {}), 2);
    }
    // Three names opened, three requests: the GetPrinter and DeviceCapabilities calls after each
    // opening were served from the record that OpenPrinter fetched.
    EXPECT_EQ(Requests("Get-Printer-Attributes", singles + 3) - singles, 3);
    EXPECT_EQ(ListRequests() - lists, 0);

    // A level-5 list is asked briefly and serves no later record.
    std::vector<PrinterInfo> brief;
    ASSERT_EQ(fresh->EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 5, brief), SpoolerResult::Ok);
    EXPECT_EQ(brief.size(), 6u);
    platform::PrinterHandle handle;
    ASSERT_EQ(fresh->OpenPrinter("Acme", handle), SpoolerResult::Ok);
    PrinterInfo record;
    ASSERT_EQ(fresh->GetPrinter(handle, 2, record), SpoolerResult::Ok);
    // The driver name has to come from a request for this queue, made after the brief list.
    EXPECT_EQ(record.driverName, "Acme Label 4");
}

// A second private cupsd stands for a server on another machine: only the decision "this
// machine or not" is made by the test; the queues, the answers and the mapping are real.
TEST_F(CupsSpoolerTest, QueuesOfAServerOnAnotherMachineAreConnectionsWithItsName) {
    PrivateCupsd other;  // CUPS_SERVER names it while it lives
    // From here on CUPS_SERVER names this second server, so none of the six queues from the set-up
    // should be listed.
    ASSERT_TRUE(other.Running());
    ASSERT_EQ(other.Lpadmin({"-p", "Far820", "-v", "socket://127.0.0.1:9201", "-P",
                             PrivateCupsd::SamplePpd("LS-820").string(), "-E"}),
              0);
    platform::SetRemoteCupsServerForTesting(other.Server());
    // The server name of a queue carries no port: what stands before the colon is kept.
    const std::string host = other.Server().substr(0, other.Server().find(':'));

    // This list asks for both kinds; the next one, for local queues alone, must be empty.
    EXPECT_EQ(Queues().size(), 1u);
    std::vector<PrinterInfo> local;
    ASSERT_EQ(Spooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 2, local),
              SpoolerResult::Ok);
    EXPECT_TRUE(local.empty()) << "a queue of another machine listed as local";
    for (const std::uint32_t flags :
         {platform::PRINTER_ENUM_CONNECTIONS, platform::PRINTER_ENUM_NAME}) {
        SCOPED_TRACE(flags);
        std::vector<PrinterInfo> listed;
        // Only the list by name takes a server, the host found above; for connections the name
        // stays empty.
        ASSERT_EQ(Spooler().EnumPrinters(flags, flags == platform::PRINTER_ENUM_NAME ? host : "", 4,
                                         listed),
                  SpoolerResult::Ok);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].printerName, "Far820");
        EXPECT_EQ(listed[0].serverName.value_or("none"), host);
    }
    platform::PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("Far820", handle), SpoolerResult::Ok);
    PrinterInfo record;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, record), SpoolerResult::Ok);
    EXPECT_EQ(record.serverName.value_or("none"), host);
    EXPECT_EQ(record.portName, "socket://127.0.0.1:9201");
    EXPECT_EQ(record.driverName, "Velmora LS-820");
    EXPECT_EQ(Spooler().DeviceCapabilities("Far820", "", platform::DC_PAPERNAMES, {}, {}), 2);

    // The same server as this machine's: its queues are local, without a server name.
    platform::SetRemoteCupsServerForTesting("");
    ASSERT_EQ(Spooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 4, local),
              SpoolerResult::Ok);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_FALSE(local[0].serverName.has_value());
}

TEST_F(CupsSpoolerTest, SetPrinterStoresTheUsersChoiceInTheUsersOwnFiles) {
    std::vector<std::uint8_t> numbers(2 * 2);
    ASSERT_EQ(Spooler().DeviceCapabilities("LS820", "", platform::DC_PAPERS, numbers, {}), 2);
    platform::PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS820", handle), SpoolerResult::Ok);
    PrinterInfo record;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, record), SpoolerResult::Ok);
    platform::DevMode devMode{};
    ASSERT_TRUE(platform::ReadDevMode(record.devMode, devMode));
    // The flags say which fields of a DEVMODE count, so paper and orientation are switched on
    // along with their values.
    devMode.dmFields |= platform::DM_PAPERSIZE | platform::DM_ORIENTATION;
    std::memcpy(&devMode.dmPaperSize, numbers.data() + 2, 2);  // the second paper, 29x90mm
    devMode.dmOrientation = platform::DMORIENT_LANDSCAPE;
    // Writes the changed structure back into the same bytes, whose private part after the first
    // 156 bytes stays as it was.
    platform::WriteDevMode(record.devMode, devMode);
    // Byte 8 of the private part, a value that neither the paper nor the orientation could bring
    // back.
    record.devMode[156 + 8] = 4;  // the private part travels too
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, record, 0), SpoolerResult::Ok)
        << Spooler().LastErrorText();

    const std::string lpoptions = ReadText(m_root.Home() / ".cups" / "lpoptions");
    EXPECT_NE(lpoptions.find("Dest LS820 "), std::string::npos) << lpoptions;
    EXPECT_NE(lpoptions.find("media=custom_29x90mm_29x90mm"), std::string::npos) << lpoptions;
    // In IPP, orientation 3 is portrait and 4 is landscape.
    EXPECT_NE(lpoptions.find("orientation-requested=4"), std::string::npos) << lpoptions;
    // The choice belongs to the user, so the server's own lpoptions file must not appear.
    EXPECT_FALSE(std::filesystem::exists(m_cupsd.Folder() / "conf" / "lpoptions"));

    // Opens the queue again, so the defaults are seen as a later caller would get them.
    const platform::DevMode stored = DefaultDevMode("LS820");
    EXPECT_EQ(platform::FieldText(stored.dmFormName), "29x90mm");
    EXPECT_EQ(stored.dmOrientation, platform::DMORIENT_LANDSCAPE);
    // The handle opened before the change must show the stored values as well. The record is
    // replaced here, so the private byte checked next comes from the spooler.
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, record), SpoolerResult::Ok);
    EXPECT_EQ(record.devMode[156 + 8], 4);
    EXPECT_EQ(DefaultDevMode("LS1100").dmOrientation, platform::DMORIENT_PORTRAIT);  // untouched

    // A home folder that cannot take the file: a result, and nothing else changes.
    m_root.WriteFile(m_root.Root() / "not-a-folder", "");
    ::setenv("HOME", (m_root.Root() / "not-a-folder").c_str(), 1);
    // HOME now names a plain file, so no .cups folder can be made beneath it and the choice cannot
    // be written.
    EXPECT_EQ(Spooler().SetPrinter(handle, 2, record, 0), SpoolerResult::IoError);
    EXPECT_FALSE(Spooler().LastErrorText().empty());
}

// A loopback port that accepts connections and never answers, or (not listening) refuses them.
class SilentServer {
  public:
    // When listening, the kernel completes connections by itself, so a client connects and then
    // waits for an answer that does not come. Otherwise the port is bound but refuses connections,
    // and binding keeps it from going to another program.
    explicit SilentServer(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            (!listening || ::listen(m_fd, 8) == 0) &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    // There is no thread to stop, since nothing here accepts a connection.
    ~SilentServer() { ::close(m_fd); }
    int Port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(CupsSpoolerUnreachable, AServerThatIsAbsentOrSilentEndsTheListWithinTheBudget) {
    testsupport::TempSystemRoot root;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    const SilentServer silent(true);
    const SilentServer refusing(false);
    ASSERT_NE(silent.Port(), 0);
    ASSERT_NE(refusing.Port(), 0);
    for (const std::string& server : {"127.0.0.1:" + std::to_string(silent.Port()),
                                      "127.0.0.1:" + std::to_string(refusing.Port())}) {
        SCOPED_TRACE(server);
        ::setenv("CUPS_SERVER", server.c_str(), 1);
        platform::detail::ResetCupsRunBudgetForTesting();  // each server stands for a run
        const auto start = std::chrono::steady_clock::now();
        std::vector<PrinterInfo> printers;
        EXPECT_EQ(
            platform::DefaultSpooler().EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 4, printers),
            SpoolerResult::IoError);
        // Covers both ways to fail: the refused connection, and the silent one that only the time
        // budget can end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(platform::DefaultSpooler().LastErrorText().find(server), std::string::npos)
            << platform::DefaultSpooler().LastErrorText();
        // The lookup of a port has no error to give, so an unreachable server looks like an
        // unknown queue here.
        EXPECT_FALSE(platform::QueuePortName("LS820").has_value());
    }
    ::unsetenv("CUPS_SERVER");
}

// A back end named in the variable wins. With any other value, or none, the presence of
// spooler.json decides: Described when it is there, Cups when it is not.
TEST(SpoolerChoice, TheEnvironmentOrTheDescriptionChoosesTheBackEnd) {
    testsupport::TempSystemRoot root;
    using platform::SpoolerBackEnd;
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::ChosenSpoolerBackEnd(), SpoolerBackEnd::Cups);
    ::setenv("SENDORA_SPOOLER", "described", 1);
    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::ChosenSpoolerBackEnd(), SpoolerBackEnd::Described);
    // Both an empty value and an unknown one leave the choice to the description file.
    for (const char* automatic : {"", "other"}) {
        ::setenv("SENDORA_SPOOLER", automatic, 1);
        platform::RereadConfigurationForTesting();
        EXPECT_EQ(platform::ChosenSpoolerBackEnd(), SpoolerBackEnd::Cups);
        root.WriteSpooler("{}");
        // The configuration is not read again after the file was written, so the choice has to
        // notice the file itself.
        EXPECT_EQ(platform::ChosenSpoolerBackEnd(), SpoolerBackEnd::Described);
        // Removed so that the next round, and the check after the loop, start without a
        // description.
        std::filesystem::remove(root.Root() / "spooler.json");
    }
    ::unsetenv("SENDORA_SPOOLER");
    platform::RereadConfigurationForTesting();
    // An unset variable acts like an empty one.
    EXPECT_EQ(platform::ChosenSpoolerBackEnd(), SpoolerBackEnd::Cups);
}

}  // namespace
