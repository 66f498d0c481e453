// The support checks against a described system: spooler queues and the machine hive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tessaly/tessaly.h"
#include "testsupport/temp_system_root.h"

namespace {

// The key path from SOFTWARE up to the driver name is already 53 characters, and 53 + 240 = 293.
const std::string kLongDriver(240, 'd');  // fits 259 alone, not in the key path

// The driver name ties a queue to its key in Hive(). Remote names the same driver as LS-820
// Office, whose key holds 1, so a 0 for it comes from the connection and not from a missing value.
// The raw string is closed and reopened to insert kLongDriver.
std::string Spooler() {
    return R"({"queues": [
        {"name": "LS-820 Office", "port": "socket://127.0.0.1:9101", "driver": "Velmora LS-820"},
        {"name": "No Flag", "port": "socket://127.0.0.1:9102", "driver": "Velmora Plain"},
        {"name": "Seven", "port": "socket://127.0.0.1:9103", "driver": "Velmora Seven"},
        {"name": "All Ones", "port": "socket://127.0.0.1:9104", "driver": "Velmora Max"},
        {"name": "Wide", "port": "socket://127.0.0.1:9105", "driver": "Velmora Wide"},
        {"name": "Narrow", "port": "socket://127.0.0.1:9106", "driver": "Velmora Narrow"},
        {"name": "Twin", "port": "socket://127.0.0.1:9107", "driver": "Velmora Plain"},
        {"name": "Twin", "port": "socket://127.0.0.1:9108", "driver": "Velmora Seven"},
        {"name": "Remote", "port": "socket://10.0.0.9:9100", "driver": "Velmora LS-820",
         "server": "\\\\print-host", "connection": true},
        {"name": "Long Driver", "port": "socket://127.0.0.1:9109", "driver": ")" +
           kLongDriver + R"("}
    ]})";
}

// Each section that starts with base gets a driver name as its last path part. Other Maker has the
// same driver with different numbers, 5 and 9, so a lookup under the wrong maker shows. The key of
// the long driver does hold 1, so a 0 for it comes from the path limit.
std::string Hive() {
    const std::string base =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\";
    return testsupport::HiveText(
        base +
        "Velmora LS-820]\n\"TransferUI\"=dword:00000001\n"
        "\"EnableTransferNetwork\"=dword:00000003\n" +
        base + "Velmora Plain]\n\"MiniDriver\"=\"plain.so\"\n" + base +
        "Velmora Seven]\n\"TransferUI\"=dword:00000007\n" + base +
        "Velmora Max]\n\"TransferUI\"=dword:ffffffff\n" + base +
        "Velmora Wide]\n\"TransferUI\"=hex(b):01,00,00,00,00,00,00,00\n" + base +
        "Velmora Narrow]\n\"TransferUI\"=hex:05,01\n" + base + kLongDriver +
        "]\n\"TransferUI\"=dword:00000001\n" +
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other Maker\\Lumetta\\Driver\\3.0\\Velmora LS-820]\n"
        "\"TransferUI\"=dword:00000005\n\"EnableTransferNetwork\"=dword:00000009\n");
}

// Each test gets its own fixture object and so its own root, which lets a test overwrite the
// spooler or the hive without spoiling the next.
class SupportCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root.WriteSpooler(Spooler());
        m_root.WriteMachineHive(Hive());
    }
    testsupport::TempSystemRoot m_root;
};

struct CheckCase {
    const char* printer;
    std::uint32_t transferUi;  // TRCheckSupportPrinter
};

// The lookup goes from the queue name to its driver and from there to the TransferUI value. A
// failed lookup gives 0, with no separate error. Narrow is read low byte first: 05,01 gives 0x05 +
// 0x01 * 256 = 0x0105.
TEST_F(SupportCheckTest, ReadsTheTransferFlagOfThePrintersDriver) {
    const CheckCase cases[] = {
        {"LS-820 Office", 1},
        {"ls-820 office", 0},  // names match with their case
        {"LS-820 Office ", 0},
        {"Unknown", 0},
        {"No Flag", 0},  // the key has no such value
        {"Seven", 7},    // any number comes back unchanged
        {"All Ones", 0xFFFFFFFFu},
        {"Wide", 0},         // eight bytes do not fit the 4-byte number
        {"Narrow", 0x0105},  // two bytes fill its low bytes
        {"Twin", 7},         // the last queue of that name counts
        {"Remote", 0},       // a connection is not a local printer
        {"Long Driver", 0},  // the key path would not fit 259 bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRCheckSupportPrinter(c.printer), c.transferUi) << c.printer;
    }
}

// Seven has a TransferUI of 7 but no EnableTransferNetwork, so its 0 shows that the two values are
// read separately. An overlong or null maker name also ends in 0.
TEST_F(SupportCheckTest, CompanyKeyChoosesTheMakersKey) {
    EXPECT_EQ(TRCheckSupportPrinter2("LS-820 Office", "Velmora Industries, Ltd."), 1u);
    EXPECT_EQ(TRCheckSupportPrinter2("LS-820 Office", "Other Maker"), 5u);
    EXPECT_EQ(TRCheckSupportPrinter2("LS-820 Office", "Nobody"), 0u);
    EXPECT_EQ(TRCheckSupportNetwork("LS-820 Office", "Velmora Industries, Ltd."), 3u);
    EXPECT_EQ(TRCheckSupportNetwork("LS-820 Office", "Other Maker"), 9u);
    EXPECT_EQ(TRCheckSupportNetwork("Seven", "Velmora Industries, Ltd."), 0u);
    EXPECT_EQ(TRCheckSupportPrinter2("LS-820 Office", std::string(300, 'c').c_str()), 0u);
    EXPECT_EQ(TRCheckSupportPrinter2("LS-820 Office", nullptr), 0u);
    EXPECT_EQ(TRCheckSupportPrinter(nullptr), 0u);
}

TEST_F(SupportCheckTest, UnreadableSpoolerOrHiveGivesZero) {
    m_root.WriteSpooler("{ not json");
    EXPECT_EQ(TRCheckSupportPrinter("LS-820 Office"), 0u);
    // The good spooler goes back first, so the second 0 can only come from the broken hive.
    m_root.WriteSpooler(Spooler());
    m_root.WriteMachineHive("not a hive\n");
    EXPECT_EQ(TRCheckSupportPrinter("LS-820 Office"), 0u);
}

}  // namespace
