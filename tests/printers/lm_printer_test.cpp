// Opening one printer entry: its names, kind, DEVMODE work and product id.
#include "sendora/printers/lm_printer.h"

#include "platform/registry.h"
#include "printers_fixture.h"
#include "sendora/printers/driver_registration.h"

namespace printers_test {
namespace {

using sampledriver::DemoPaper;
using sampledriver::Queue;
using sampledriver::RegisteredDriver;
using sendora::CLMPrinter;

// A size given by width and length instead of by a paper number. The repair cases use this pair as
// input, and the check after a repair masks with it to see that both bits are gone.
constexpr std::uint32_t kFieldsSizeByDimensions =
    platform::DM_PAPERWIDTH | platform::DM_PAPERLENGTH;

// The four cases cross the stored mode word with the kind of name, so each direction of the switch
// is tried, and so is the state where nothing has to change.
TEST_F(PrintersTest, SpecialTapeNameOpensTheQueueAndSwitchesTheMode) {
    struct Case {
        const char* what;
        std::uint16_t storedMode;  // the queue's default mode word
        bool special;              // open the special-tape name
        std::uint16_t mode;        // the entry's mode word afterwards
        // Opening under the special-tape name adds 0x10000 to the id the driver gives: 0x2345
        // becomes 0x12345. The stored mode word has no influence on it.
        std::uint32_t productId;
    };
    const Case cases[] = {
        {"plain entry keeps normal mode", 0, false, 0, 0x2345},
        {"plain entry is switched back to normal", 4, false, 0, 0x2345},
        {"special entry is switched to special tape", 0, true, 4, 0x12345},
        {"special entry already in special mode", 4, true, 4, 0x12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoSystem system;
        system.drivers.push_back(SpecialTapeDriver("Velmora QL-T", 0x2345));
        system.queues.push_back(Queue("Tape", "Velmora QL-T", "socket://127.0.0.1:9100"));
        system.queues.back().devmode.fields = platform::DM_PAPERSIZE;
        // The mode word sits in the driver's private part of the DEVMODE, so the queue default is
        // prepared here with the word the case starts from.
        system.queues.back().devmode.privateHex = PrivateWithTapeMode(c.storedMode);
        Write(system);

        CLMPrinter printer;
        // Only the suffix asks for special tape. Open takes it off to find the queue, which is why
        // the device name below is "Tape" in all four cases while the printer name keeps the full
        // text.
        const std::string name = c.special ? "Tape" + sendora::SpecialTapeSuffix() : "Tape";
        ASSERT_TRUE(printer.Open(name));
        EXPECT_EQ(printer.GetPrinterName(), name);
        EXPECT_EQ(printer.m_szDeviceName, "Tape");
        EXPECT_EQ(printer.m_szPortName, "socket://127.0.0.1:9100");
        EXPECT_EQ(printer.m_nDriverKind, sendora::kDriverKindPlain);
        ASSERT_TRUE(printer.m_pDevMode);
        EXPECT_EQ(PrivateWord(*printer.m_pDevMode, sendora::kTapeModeWordOffset), c.mode);
        // The apply bit must be clear once Open returns, also in the two cases where the mode word
        // was changed.
        EXPECT_EQ(PrivateWord(*printer.m_pDevMode, sendora::kUpdateWordOffset) &
                      sendora::kUpdateApplyMode,
                  0);
        // The capability comes from the driver and not from the name, so the plain entry reports
        // it as well.
        EXPECT_EQ(printer.m_dwCapFlags, sendora::kCapSpecialTape);
        EXPECT_EQ(printer.GetProductId(), c.productId);
        // The switch lives in the entry only; the queue's default keeps its word.
        EXPECT_EQ(PrivateWord(StoredDevMode("Tape"), sendora::kTapeModeWordOffset), c.storedMode);
    }
}

// The capability flag and the suffix are not enough for a switch. With a library mini driver the
// mode word stays 0 and the product id stays 0x2345, without the added 0x10000.
TEST_F(PrintersTest, LibraryMiniDriverWithSpecialTapeIsNotSwitched) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora QL-M", 0x2345, sendora::kCapSpecialTape));
    system.queues.push_back(Queue("Tape", "Velmora QL-M"));
    // The default-paper repair does run for this driver kind. With the paper size already marked
    // as set it has nothing to do, so only the tape mode is under test here.
    system.queues.back().devmode.fields = platform::DM_PAPERSIZE;
    Write(system);

    CLMPrinter printer;
    ASSERT_TRUE(printer.Open("Tape" + sendora::SpecialTapeSuffix()));
    EXPECT_EQ(printer.m_nDriverKind, sendora::kDriverKindLibraryMini);
    EXPECT_EQ(PrivateWord(*printer.m_pDevMode, sendora::kTapeModeWordOffset), 0);
    EXPECT_EQ(printer.GetProductId(), 0x2345u);
}

// A library that answers decides the id, even for a mobile name. A library that loads but gives no
// answer yields 0. Without a usable library the papers decide: if there are none the information
// counts as not loaded, otherwise a mobile name gives 50 and another name gives 0.
TEST_F(PrintersTest, ProductIdRule) {
    struct Case {
        const char* what;
        DemoDriver driver;
        std::optional<std::uint32_t> productId;  // none: information not loaded
        std::uint32_t capFlags;
    };
    auto unregistered = [](const char* name, bool papers) {
        DemoDriver d;
        d.name = name;
        if (papers) {
            d.papers = sampledriver::DefaultPapers();
        }
        return d;
    };
    // The registration still carries 0x1234 and 5. The 0 and 0 expected in the table therefore
    // show that neither value reaches the entry when the named library gives no answer.
    auto registeredWith = [](const char* name, const char* library) {
        DemoDriver d = RegisteredDriver(name, 0x1234, 5);
        d.registration->infoDll = library;
        return d;
    };
    DemoDriver unloadable = registeredWith("Velmora QL-U", "MISSING9.so");
    unloadable.registration->place = sampledriver::LibraryPlace::Nowhere;
    // Copied from the driver above so that the papers are the one difference. They alone turn a
    // product id of 0 into no product id.
    DemoDriver unloadableNoPapers = unloadable;
    unloadableNoPapers.papers.clear();
    DemoDriver noModel = RegisteredDriver("Velmora QL-N", 0);
    // The registration stays but has no product id at all, which is a different state from a
    // registered id of 0.
    noModel.registration->productId.reset();

    const Case cases[] = {
        {"registered", RegisteredDriver("Velmora LS-820", 0x1234, 5), 0x1234, 5},
        {"library lacks the export", registeredWith("Velmora QL-X", "LMNOEXP1.so"), 0, 0},
        {"library answers -1", registeredWith("Velmora QL-F", "LMFAIL01.so"), 0, 0},
        {"library does not know the driver", noModel, 0, 0},
        {"library cannot be loaded, papers", unloadable, 0, 0},
        {"library cannot be loaded, no papers", unloadableNoPapers, std::nullopt, 0},
        {"mobile", unregistered("Velmora QX-20", true), 50, 0},
        {"mobile, lower case", unregistered("velmora qx-20", true), 50, 0},
        {"mobile, mixed case", unregistered("VeLmOrA Qx-9", true), 50, 0},
        {"mobile without papers", unregistered("Velmora QX-20", false), std::nullopt, 0},
        {"not mobile", unregistered("Velmora QY-20", true), 0, 0},
        {"mobile name but registered", RegisteredDriver("Velmora QX-30", 0x77), 0x77, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoSystem system;
        system.drivers.push_back(c.driver);
        system.queues.push_back(Queue("Office", c.driver.name));
        Write(system);
        CLMPrinter printer;
        ASSERT_TRUE(printer.Open("Office"));
        EXPECT_EQ(printer.GetProductId(), c.productId);
        EXPECT_EQ(printer.m_dwCapFlags, c.capFlags);
        // Missing product information is no failure: Open still succeeds, completes and leaves the
        // error text empty, even where GetProductId has no value. A caller has to test the
        // optional itself.
        EXPECT_NE(printer.m_dwLoadState & sendora::kOpenComplete, 0u);
        EXPECT_EQ(printer.LastError(), "");
    }
}

// Open reads the printer record first and asks the driver afterwards. A failure between the two
// leaves the opened bit set, so that bit alone doesn't prove that Open succeeded; the return value
// and kOpenComplete do.
TEST_F(PrintersTest, OpenFailures) {
    DemoSystem system;
    DemoDriver refusing = RegisteredDriver("Velmora QL-R", 0x1234);
    refusing.fieldsFails = true;
    system.drivers.push_back(refusing);
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    system.queues.push_back(Queue("Refusing", "Velmora QL-R"));
    system.queues.push_back(Queue("Locked", "Velmora LS-820"));
    // This marks "Locked", the queue added last, so it has to stand before the next push_back.
    system.queues.back().openable = false;
    system.queues.push_back(Queue("Office", "Velmora LS-820"));
    Write(system);

    struct Case {
        std::string name;
        bool opened;  // m_dwFlags bit 0 afterwards
    };
    // "Office" is described and could be opened, yet none of these names reaches it. The suffix on
    // its own leaves no queue name and fails just as the empty name does.
    const Case cases[] = {
        {"", false},
        {"Nowhere", false},
        {"Locked", false},
        {"Refusing", true},  // fails at DC_FIELDS, after the record was read
        {std::string(300, 'O'), false},
        {sendora::SpecialTapeSuffix(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each name, because the flags are read after a failed Open and must not
        // come from the case before.
        CLMPrinter printer;
        EXPECT_FALSE(printer.Open(c.name));
        EXPECT_EQ((printer.m_dwFlags & sendora::kPrinterOpened) != 0, c.opened);
        EXPECT_EQ(printer.m_dwLoadState & sendora::kOpenComplete, 0u);
    }
}

// Close makes the getters answer as if nothing were known and releases the DEVMODE, but the fields
// behind the getters keep their last values. Code that reads the fields directly can therefore see
// data of a closed printer.
TEST_F(PrintersTest, CloseKeepsNamesKindAndProductId) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    system.queues.push_back(Queue("Office", "Velmora LS-820"));
    Write(system);

    CLMPrinter printer;
    ASSERT_TRUE(printer.Open("Office"));
    printer.Close();
    EXPECT_EQ(printer.GetPrinterName(), "");
    EXPECT_EQ(printer.GetProductId(), std::nullopt);
    EXPECT_FALSE(printer.m_pDevMode);
    EXPECT_EQ(printer.m_szPrinterName, "Office");
    EXPECT_EQ(printer.m_nDriverKind, sendora::kDriverKindLibraryMini);
    EXPECT_EQ(printer.m_dwProductId, 0x1234u);
    // The same object can be opened again after Close, and the getters answer once more.
    ASSERT_TRUE(printer.Open("Office"));
    EXPECT_EQ(printer.GetProductId(), 0x1234u);
}

// --- the default-paper repair ----------------------------------------------------------------

struct RepairCase {
    const char* what;
    // The field bits of the queue default before Open. A set DM_PAPERSIZE bit is what keeps the
    // repair away.
    std::uint32_t fields;
    // Width and length are in tenths of a millimetre, like the paper table: 29mm x 90mm is 290 and
    // 900.
    std::int16_t width;
    std::int16_t length;
    std::int16_t paperSize;
    // Also true when no paper has the wanted size, since the repair then falls back to the first
    // paper.
    bool repaired;
    std::int16_t expectedPaper;
    // Compared only for repaired cases; the empty text in the other case is not checked.
    const char* expectedForm;
};

class PaperRepairTest : public PrintersTest {
  protected:
    // The driver is taken by value because its papers are replaced here, which leaves the caller's
    // copy as it was.
    void WriteSystem(const RepairCase& c, DemoDriver driver) {
        DemoSystem system;
        // The ids don't start at 0, so a repaired paper number can't be mistaken for an untouched
        // 0. The last two names are too long for the form field and differ in how many bytes a
        // character takes.
        driver.papers = {{256, "62mm x 100mm", 620, 1000},
                         {257, "29mm x 90mm", 290, 900},
                         {258, "An exceedingly long label paper name, over 31", 500, 500},
                         {259,
                          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9!",
                          400, 400}};
        system.drivers.push_back(driver);
        DemoQueue q = Queue("Office", driver.name);
        q.devmode.fields = c.fields;
        q.devmode.paperWidth = c.width;
        q.devmode.paperLength = c.length;
        q.devmode.paperSize = c.paperSize;
        // Portrait is the opposite of what the repair writes, so landscape afterwards proves that
        // the repair set it.
        q.devmode.orientation = platform::DMORIENT_PORTRAIT;
        system.queues.push_back(q);
        Write(system);
    }
};

TEST_F(PaperRepairTest, RepairWritesTheQueueDefaultAndCopiesTheUserSettings) {
    // The sizes are compared even when their field bits are not set: the two long-name cases have
    // fields 0 and still find papers 258 and 259. The form field holds 31 bytes of text. The first
    // long name is cut at 31, the second at 30, because byte 31 would split its sixteenth two-byte
    // character. In the last case 290 x 900 would match 257, but the stored 256 stays.
    const RepairCase cases[] = {
        {"matching paper", kFieldsSizeByDimensions, 290, 900, 0, true, 257, "29mm x 90mm"},
        {"no match takes the first paper", kFieldsSizeByDimensions, 100, 100, 0, true, 256,
         "62mm x 100mm"},
        {"long name is cut to what the form field holds", 0, 500, 500, 0, true, 258,
         "An exceedingly long label paper"},
        {"long name is cut on a character boundary", 0, 400, 400, 0, true, 259,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"paper size already set", platform::DM_PAPERSIZE, 290, 900, 256, false, 256, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSystem(c, RegisteredDriver("Velmora LS-820", 0x1234));
        // Arbitrary bytes and no valid DEVMODE: the copy has to be taken over byte for byte.
        const std::vector<std::uint8_t> perUser = {1, 2, 3, 4, 5};
        {
            platform::RegKey key;
            ASSERT_EQ(
                platform::RegKey::Create(platform::RegRoot::CurrentUser, "Printers\\DevModePerUser",
                                         platform::RegView::Default, key),
                platform::RegResult::Ok);
            ASSERT_EQ(key.SetValue("Office", platform::REG_BINARY, perUser),
                      platform::RegResult::Ok);
            platform::RegKey stale;
            platform::RegKey::Create(platform::RegRoot::CurrentUser, "Printers\\DevModes2",
                                     platform::RegView::Default, stale);
            // Removes the copy an earlier case has left. Without this the last case, which expects
            // no copy, would find the old one. The result is ignored because on the first pass
            // there is no such value.
            stale.DeleteValue("Office");
        }

        CLMPrinter printer;
        ASSERT_TRUE(printer.Open("Office"));
        const platform::DevMode held = PublicPart(*printer.m_pDevMode);
        const platform::DevMode stored = PublicPart(StoredDevMode("Office"));
        // The entry's own DEVMODE and the queue default, read back from the system, must agree: a
        // repair changes both, and a skipped one changes neither.
        for (const platform::DevMode& dm : {held, stored}) {
            EXPECT_EQ(dm.dmPaperSize, c.expectedPaper);
            if (c.repaired) {
                // The paper is now named by number and form, so the two dimension bits must be
                // cleared or the DEVMODE would describe the size twice. Bits outside this mask are
                // not checked.
                EXPECT_EQ(
                    dm.dmFields & (platform::DM_PAPERSIZE | platform::DM_FORMNAME |
                                   platform::DM_ORIENTATION | kFieldsSizeByDimensions),
                    platform::DM_PAPERSIZE | platform::DM_FORMNAME | platform::DM_ORIENTATION);
                EXPECT_EQ(platform::FieldText(dm.dmFormName), c.expectedForm);
                EXPECT_EQ(dm.dmOrientation, platform::DMORIENT_LANDSCAPE);
            } else {
                EXPECT_EQ(dm.dmFields, c.fields);
                EXPECT_EQ(dm.dmOrientation, platform::DMORIENT_PORTRAIT);
            }
        }

        platform::RegKey copy;
        platform::RegValue copied;
        // An existing key proves nothing, since the block above creates it for every case. The
        // value decides.
        const bool hasCopy =
            platform::RegKey::Open(platform::RegRoot::CurrentUser, "Printers\\DevModes2",
                                   platform::RegView::Default, copy) == platform::RegResult::Ok &&
            copy.QueryValue("Office", copied) == platform::RegResult::Ok;
        EXPECT_EQ(hasCopy, c.repaired);
        if (hasCopy) {
            EXPECT_EQ(copied.type, platform::REG_BINARY);
            EXPECT_EQ(copied.data, perUser);
        }
    }
}

// The kind of driver decides, not whether it is registered: the mobile driver has no registration
// and is repaired, while the plain one is registered and is not.
TEST_F(PaperRepairTest, RunsForEveryNonPlainKindOnly) {
    // A repair finds 257 for 290 x 900 and a skipped one leaves 0. The expectations stored in this
    // case are not read; the flag paired with each driver counts.
    const RepairCase c = {"", 0, 290, 900, 0, true, 257, "29mm x 90mm"};
    DemoDriver mobile;
    mobile.name = "Velmora QX-20";
    DemoDriver mini = RegisteredDriver("Velmora QL-mini", 0x1234);
    mini.registration->infoDll = sampledriver::kSpecialTapeLibrary;
    // Library and product id are the same as for the plain driver below. This value is what takes
    // the driver out of the plain kind.
    mini.registration->values["MiniDriver"] = std::uint32_t{1};
    DemoDriver plain = RegisteredDriver("Velmora QL-plain", 0x1234);
    plain.registration->infoDll = sampledriver::kSpecialTapeLibrary;
    DemoDriver unregistered;
    unregistered.name = "Other Label";

    const std::pair<DemoDriver, bool> drivers[] = {
        {RegisteredDriver("Velmora LS-820", 0x1234), true},
        {mobile, true},
        {mini, true},
        {plain, false},
        {unregistered, false},
    };
    for (const auto& [driver, repaired] : drivers) {
        SCOPED_TRACE(driver.name);
        WriteSystem(c, driver);
        CLMPrinter printer;
        ASSERT_TRUE(printer.Open("Office"));
        EXPECT_EQ(PublicPart(StoredDevMode("Office")).dmPaperSize, repaired ? 257 : 0);
        // Without a per-user copy of the queue's settings nothing is copied.
        platform::RegKey copy;
        // The key must not exist at all: the repair doesn't create it when there is nothing to
        // copy.
        EXPECT_NE(platform::RegKey::Open(platform::RegRoot::CurrentUser, "Printers\\DevModes2",
                                         platform::RegView::Default, copy),
                  platform::RegResult::Ok);
    }
}

TEST_F(PrintersTest, MalformedSpoolerDescriptionIsNamed) {
    // Valid JSON with text where the attributes need a number, so reading the fields fails, not
    // the parsing.
    m_root.WriteSpooler(R"({"queues": [{"name": "Office", "attributes": "x"}]})");
    CLMPrinter printer;
    EXPECT_FALSE(printer.Open("Office"));
    EXPECT_NE(printer.LastError().find("spooler.json"), std::string::npos) << printer.LastError();
}

}  // namespace
}  // namespace printers_test
