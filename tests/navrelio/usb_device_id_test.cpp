// Finding the USB printer a CUPS usb:// URI names, through a folder of fake device nodes and
// fake device-ID answers; and what opening a node tells when it fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "navrelio/last_error.h"
#include "navrelio/usb_device_id.h"
#include "navrelio/usb_printer_transport.h"
#include "testsupport/temp_system_root.h"

namespace navrelio {
namespace {

TEST(UsbDeviceId, KeysAndMatching) {
    const std::string id = "MFG:Velmora;CMD:LUMETTA; MDL : LS-820 ;SN:A123;";
    const auto keys = ParseDeviceId(id);
    EXPECT_EQ(keys.at("MFG"), "Velmora");
    EXPECT_EQ(keys.at("MDL"), "LS-820");
    struct Case {
        std::string id;
        UsbMatch match;
        bool matches;
    };
    const Case cases[] = {
        {id, {"Velmora", "LS-820", "A123", -1}, true},
        {id, {"velmora", "ls-820", "", -1}, true},  // case ignored; any serial
        {id, {"Velmora", "LS-820", "B999", -1}, false},
        {id, {"Velmora", "LS-1100", "", -1}, false},
        {"MANUFACTURER:Velmora;MODEL:LS-820;SERIALNUMBER:A123",
         {"Velmora", "LS-820", "A123", -1},
         true},
        {"MDL:LS-820;SN:A123", {"Velmora", "LS-820", "", -1}, false},  // no maker
        {"", {"Velmora", "LS-820", "", -1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceIdMatches(c.id, c.match), c.matches) << c.id << " / " << c.match.model;
    }
}

TEST(UsbDeviceId, InterfaceNumbersAsSysfsWritesThem) {
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"00\n", 0},
        {"0a\n", 10},
        {"1F", 31},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"zz\n", std::nullopt},  // once an exception that ended the process
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"100", std::nullopt},
        {"1x", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ParseInterfaceNumber(text), number) << text;
}

class UsbNodes : public ::testing::Test {
  protected:
    UsbNodes() {
        for (const char* node : {"lp0", "lp1", "lp10", "lp2", "hiddev0", "lpx"}) {
            m_root.WriteFile(Folder() / node, "");
        }
        m_ids = {{"lp0", "MFG:Acme;MDL:Label 4;SN:1;"},
                 {"lp1", "MFG:Velmora;MDL:LS-820;SN:A1;"},
                 {"lp10", "MFG:Velmora;MDL:LS-820;SN:B2;"},
                 {"hiddev0", "MFG:Velmora;MDL:LS-820;SN:C3;"}};
        m_interfaces = {{"lp1", 0}, {"lp10", 1}};
        m_probe.folder = Folder();
        m_probe.deviceId = [this](const std::filesystem::path& path) -> std::optional<std::string> {
            auto it = m_ids.find(path.filename().string());
            if (it == m_ids.end()) return std::nullopt;
            return it->second;
        };
        m_probe.interfaceNumber = [this](const std::filesystem::path& path) -> std::optional<int> {
            auto it = m_interfaces.find(path.filename().string());
            if (it == m_interfaces.end()) return std::nullopt;
            return it->second;
        };
    }
    std::filesystem::path Folder() const { return m_root.Root() / "dev-usb"; }

    std::optional<std::string> Find(UsbMatch match, std::string& cause) const {
        const auto node = FindUsbPrinterNode(match, m_probe, cause);
        if (!node) return std::nullopt;
        return node->filename().string();
    }

    testsupport::TempSystemRoot m_root;
    std::map<std::string, std::string> m_ids;
    std::map<std::string, int> m_interfaces;
    UsbNodeProbe m_probe;
};

TEST_F(UsbNodes, TheNodeWhoseDeviceIdMatchesIsChosen) {
    std::string cause;
    EXPECT_EQ(Find({"Velmora", "LS-820", "B2", -1}, cause), "lp10");
    EXPECT_EQ(Find({"Velmora", "LS-820", "", -1}, cause), "lp1");  // the first in name order
    EXPECT_EQ(Find({"Velmora", "LS-820", "", 1}, cause), "lp10");  // on that interface
    EXPECT_EQ(Find({"ACME", "label 4", "1", -1}, cause), "lp0");
    // hiddev0 matches but is no printer node; lp2 cannot be asked.
    EXPECT_EQ(Find({"Velmora", "LS-820", "C3", -1}, cause), std::nullopt);
    EXPECT_NE(cause.find("no USB printer Velmora LS-820 with serial number C3"), std::string::npos)
        << cause;
    EXPECT_NE(cause.find("lp group"), std::string::npos) << cause;
}

TEST_F(UsbNodes, ConnectingNamesTheCauseOfAFailedOpen) {
    // The printer of the URI is not plugged in.
    PortAddress address;
    address.kind = PortKind::UsbPrinter;
    address.usb = UsbMatch{"Velmora", "LS-1100", "", -1};
    ClearLastError();
    EXPECT_FALSE(UsbPrinterTransport(address, m_probe).Connect(100).Valid());
    EXPECT_NE(std::string(LastErrorText()).find("no USB printer Velmora LS-1100"),
              std::string::npos);
    EXPECT_EQ(LastErrorKind(), CauseKind::Unplugged);

    // A node that matches but is an ordinary file never receives printer data.
    address.usb = UsbMatch{"Velmora", "LS-820", "A1", -1};
    ClearLastError();
    EXPECT_FALSE(UsbPrinterTransport(address, m_probe).Connect(100).Valid());
    EXPECT_NE(std::string(LastErrorText()).find("not a printer device node"), std::string::npos);
    EXPECT_EQ(LastErrorKind(), CauseKind::Other);

    // A node that is gone: unplugged.
    ClearLastError();
    EXPECT_FALSE(OpenPrinterNode((Folder() / "lp9").string()).Valid());
    EXPECT_NE(std::string(LastErrorText()).find("unplugged"), std::string::npos);
    EXPECT_EQ(LastErrorKind(), CauseKind::Unplugged);

    // A node held by another writer: busy.
    const platform::UniqueFd first = OpenPrinterNode("/dev/null");
    ASSERT_TRUE(first.Valid()) << LastErrorText();
    ClearLastError();
    EXPECT_FALSE(OpenPrinterNode("/dev/null").Valid());
    EXPECT_NE(std::string(LastErrorText()).find("busy"), std::string::npos) << LastErrorText();
    EXPECT_EQ(LastErrorKind(), CauseKind::Busy);

    // A node this user may not open (root may open any, so only an ordinary user sees it).
    if (::geteuid() != 0) {
        const std::filesystem::path locked = Folder() / "locked";
        std::ofstream(locked).put('x');
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        ClearLastError();
        EXPECT_FALSE(OpenPrinterNode(locked.string()).Valid());
        EXPECT_EQ(LastErrorKind(), CauseKind::NoPermission) << LastErrorText();
    }
}

}  // namespace
}  // namespace navrelio
