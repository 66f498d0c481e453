// The printer list: which queues it lists, by model, reachable now, and the selection.
#include "sendora/printers/printer_list.h"

#include "printers_fixture.h"
#include "sendora/common/wait_cursor.h"
#include "sendora/printers/driver_registration.h"

namespace printers_test {
namespace {

using sampledriver::Queue;
using sampledriver::RegisteredDriver;
using sendora::CPrinterList;
using sendora::PrinterRefList;

// Checks how a CPrinterList fills itself from the described queues and how the model, reachability
// and selection functions read it. Apart from the hand-made list and the port table, the tests
// fill a DemoSystem with drivers and queues, put it in place with Write and then query the list; a
// later change to the DemoSystem counts only after another Write. The list owns its entries and
// keeps them between calls, while a PrinterRefList holds bare pointers into it, so the list must
// outlive such a result. Names turns either kind into strings, so that order and content are
// compared together.
std::vector<std::string> Names(const CPrinterList& list) {
    std::vector<std::string> names;
    for (const auto& printer : list.Printers()) {
        names.push_back(printer->GetPrinterName());
    }
    return names;
}

// Every pointer is dereferenced, so a list holding a null entry must not be passed here.
std::vector<std::string> Names(const PrinterRefList& list) {
    std::vector<std::string> names;
    for (const auto* printer : list) {
        names.push_back(printer->GetPrinterName());
    }
    return names;
}

TEST_F(PrintersTest, RefreshListsTheFamilyOutsideTheExcludedPrefixes) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    DemoDriver other;
    other.name = "Other Label";
    other.papers = sampledriver::DefaultPapers();
    system.drivers.push_back(other);
    // The names probe the edges of the excluded prefixes. "HP QL" is dropped while "HPX QL" and
    // "HP-QL" stay, and "canon QL" and "Epson QL" stay because case counts. "Can" is dropped
    // although nothing follows it, while the shorter "Ca" stays.
    for (const char* name :
         {"Canon QL", "EPSON QL", "Microsoft QL", "DECwriter QL", "HP QL", "IBM QL", "NEC QL",
          "HPX QL", "canon QL", "HP-QL", "Epson QL", "Can", "Ca", "Office"}) {
        system.queues.push_back(Queue(name, "Velmora LS-820"));
    }
    system.queues.push_back(Queue("Hidden", "Velmora LS-820"));
    system.queues.back().attributes = platform::PRINTER_ATTRIBUTE_HIDDEN;
    // This queue's driver has papers but no registration, so it is not taken for one of the
    // family.
    system.queues.push_back(Queue("Unregistered", "Other Label"));
    system.queues.push_back(Queue("Remote", "Velmora LS-820"));
    system.queues.back().connection = true;
    system.queues.back().server = "\\\\print-server";
    system.queues.push_back(Queue("office", "Velmora LS-820"));  // differs only in case
    Write(system);

    CPrinterList list;
    EXPECT_TRUE(list.Refresh());
    // The entries stand in the order of the queues. The connection appears as plain "Remote",
    // without its server, and "Office" and "office" are two entries because names are compared
    // with case.
    const std::vector<std::string> expected = {"HPX QL", "canon QL", "HP-QL",  "Epson QL",
                                               "Ca",     "Office",   "Remote", "office"};
    EXPECT_EQ(Names(list), expected);
    EXPECT_EQ(list.LastError(), "");
    // A second Refresh finds the same queues and adds nothing.
    EXPECT_TRUE(list.Refresh());
    EXPECT_EQ(Names(list), expected);
}

// A queue on a special-tape driver yields a plain entry followed directly by one with the suffix.
// Both print to the same queue, and the second is told apart by its product id, which is 0x10000
// higher: 0x2345 becomes 0x12345.
TEST_F(PrintersTest, SpecialTapePrinterGetsTwoNeighbouringEntries) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    system.drivers.push_back(SpecialTapeDriver("Velmora QL-T", 0x2345));
    const std::string suffix = sendora::SpecialTapeSuffix();
    ASSERT_EQ(suffix, "(Special Tape)");
    system.queues.push_back(Queue("Tape", "Velmora QL-T"));
    system.queues.push_back(Queue("Office", "Velmora LS-820"));
    // A queue whose own name holds the suffix gets no second one; its name opens "Roll".
    system.queues.push_back(Queue("Roll" + suffix, "Velmora QL-T"));
    system.queues.push_back(Queue("Roll", "Velmora QL-T"));
    Write(system);

    CPrinterList list;
    ASSERT_TRUE(list.Refresh());
    ASSERT_TRUE(list.Refresh());
    // "Roll" gets no second entry of its own, because an entry with that name and the suffix
    // already stands before it. The second Refresh must not add the suffixed names again either.
    const std::vector<std::string> expected = {"Tape", "Tape" + suffix, "Office", "Roll" + suffix,
                                               "Roll"};
    ASSERT_EQ(Names(list), expected);
    const auto& printers = list.Printers();
    EXPECT_EQ(printers[0]->GetProductId(), 0x2345u);
    EXPECT_EQ(printers[1]->GetProductId(), 0x12345u);
    EXPECT_EQ(printers[1]->m_szDeviceName, "Tape");
    EXPECT_EQ(printers[2]->GetProductId(), 0x1234u);
    // The suffix is cut off for the device name, so this entry opens "Roll" and not the queue that
    // carries the full name.
    EXPECT_EQ(printers[3]->m_szDeviceName, "Roll");
    EXPECT_EQ(printers[3]->GetProductId(), 0x12345u);

    // Both entries of the special-tape printer are distinct models.
    PrinterRefList models;
    // Five entries share three ids: the last two repeat 0x12345 and 0x2345 and are left out.
    EXPECT_EQ(sendora::ListPrintersByModel(list, models), 3);
    EXPECT_EQ(Names(models), (std::vector<std::string>{"Tape", "Tape" + suffix, "Office"}));
}

TEST_F(PrintersTest, ListPrintersByModelTakesTheFirstOfEachProductId) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora QL-A", 0x1234));
    system.drivers.push_back(RegisteredDriver("Velmora QL-B", 0x5678));
    // With its information library nowhere to be found and no papers described, this driver's
    // queues are still listed but have no product id.
    DemoDriver noInfo = RegisteredDriver("Velmora QL-N", 0x9999);
    noInfo.registration->infoDll = "MISSING9.so";
    noInfo.registration->place = sampledriver::LibraryPlace::Nowhere;
    noInfo.papers.clear();
    system.drivers.push_back(noInfo);
    system.queues.push_back(Queue("First", "Velmora QL-A"));
    system.queues.push_back(Queue("Second", "Velmora QL-A"));
    system.queues.push_back(Queue("Third", "Velmora QL-B"));
    Write(system);

    CPrinterList list;
    PrinterRefList models = {nullptr};  // appended to, never cleared
    // The result counts the entries added, 2, and not the size of the vector, which is 3 with the
    // null already in it. No Refresh is called before, as the function brings the list up to date
    // itself.
    EXPECT_EQ(sendora::ListPrintersByModel(list, models), 2);
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[1]->GetPrinterName(), "First");
    EXPECT_EQ(models[2]->GetPrinterName(), "Third");

    // An entry without a product id counts as model 0: listed once, after the others here.
    system.queues.push_back(Queue("Unknown1", "Velmora QL-N"));
    system.queues.push_back(Queue("Unknown2", "Velmora QL-N"));
    Write(system);
    // Needed because the next call appends again, and because Names would dereference the null
    // entry.
    models.clear();
    EXPECT_EQ(sendora::ListPrintersByModel(list, models), 3);
    EXPECT_EQ(Names(models), (std::vector<std::string>{"First", "Third", "Unknown1"}));
    EXPECT_EQ(list.Printers().size(), 5u);
    EXPECT_EQ(list.Printers()[3]->GetProductId(), std::nullopt);
}

TEST_F(PrintersTest, ListPrintersByModelKeepsEveryDistinctModel) {
    // Entries made by hand: opening 300 described queues would only slow the test down.
    CPrinterList list;
    constexpr std::uint32_t kModels = 300;  // more than the classic table of 256 held
    for (std::uint32_t i = 0; i < 2 * kModels; ++i) {
        auto printer = std::make_unique<sendora::CLMPrinter>();
        printer->m_szPrinterName = "Printer " + std::to_string(i);
        // Marks the entry as already opened and its information as loaded, so that the product id
        // set below is used and no queue has to be opened for it.
        printer->m_dwFlags = sendora::kPrinterOpened;
        printer->m_dwLoadState = sendora::kInfoLoaded;
        // Each id occurs twice: entries 0 and 300 both get 0x1000, entries 299 and 599 both get
        // 0x112B.
        printer->m_dwProductId = 0x1000 + i % kModels;
        list.m_printers.push_back(std::move(printer));
    }
    PrinterRefList models;
    EXPECT_EQ(sendora::ListPrintersByModel(list, models), static_cast<int>(kModels));
    ASSERT_EQ(models.size(), kModels);
    EXPECT_EQ(models.front()->GetPrinterName(), "Printer 0");
    // The earlier entry of each pair is kept, so the last model is "Printer 299" and not "Printer
    // 599".
    EXPECT_EQ(models.back()->GetPrinterName(), "Printer " + std::to_string(kModels - 1));
}

TEST_F(PrintersTest, ListReachablePrintersAsTheQueuesAreNow) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora LS-820", 0x1234));
    DemoDriver monitored = RegisteredDriver("Velmora QL-mon", 0x5678);
    monitored.monitor = "Lumetta Monitor";
    system.drivers.push_back(monitored);
    system.drivers.push_back(SpecialTapeDriver("Velmora QL-T", 0x2345));
    for (const char* name : {"Plain", "Offline", "Hidden", "Locked", "Gone"}) {
        system.queues.push_back(Queue(name, "Velmora LS-820"));
    }
    system.queues.push_back(Queue("Monitored", "Velmora QL-mon"));
    system.queues.push_back(Queue("Bidi", "Velmora QL-mon"));
    // The only difference from "Monitored", which has the same driver but not this attribute and
    // is therefore missing from the result below.
    system.queues.back().attributes = platform::PRINTER_ATTRIBUTE_ENABLE_BIDI;
    system.queues.push_back(Queue("LockedMonitored", "Velmora QL-mon"));
    system.queues.push_back(Queue("Tape", "Velmora QL-T"));
    Write(system);

    CPrinterList list;
    ASSERT_TRUE(list.Refresh());
    // Nine queues give ten entries, since "Tape" also has its special-tape entry.
    ASSERT_EQ(list.Printers().size(), 10u);

    // The queues change after they were listed.
    system.queues[1].attributes =
        platform::PRINTER_ATTRIBUTE_WORK_OFFLINE | platform::PRINTER_ATTRIBUTE_ENABLE_BIDI;
    system.queues[2].attributes = platform::PRINTER_ATTRIBUTE_HIDDEN;
    // The queues are changed by index, so this and the next line must come before the erase, which
    // moves everything after index 4 down by one.
    system.queues[3].openable = false;
    system.queues[7].openable = false;
    system.queues.erase(system.queues.begin() + 4);  // "Gone"
    Write(system);

    PrinterRefList reachable;
    // Reads the state of each queue afresh: the offline, hidden and erased ones drop out. A queue
    // that cannot be opened still counts, even with a monitored driver and no bidirectional
    // attribute. Of the two tape entries only the plain one is given.
    EXPECT_EQ(sendora::ListReachablePrinters(list, reachable), 5);
    EXPECT_EQ(Names(reachable),
              (std::vector<std::string>{"Plain", "Locked", "Bidi", "LockedMonitored", "Tape"}));
}

TEST_F(PrintersTest, SelectChoosesByNameOrTheFirstEntry) {
    CPrinterList empty;
    // With no queue there is no first entry to fall back on, so Select fails and leaves the name
    // empty and the id 0.
    EXPECT_FALSE(empty.Select(""));
    EXPECT_EQ(empty.m_strSelectedName, "");
    EXPECT_EQ(empty.m_dwSelectedProductId, 0u);

    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora QL-A", 0x1234));
    system.drivers.push_back(RegisteredDriver("Velmora QL-B", 0x5678));
    DemoDriver other;
    other.name = "Other Label";
    other.papers = sampledriver::DefaultPapers();
    system.drivers.push_back(other);
    system.queues.push_back(Queue("First", "Velmora QL-A"));
    system.queues.push_back(Queue("Second", "Velmora QL-B"));
    system.queues.push_back(Queue("Foreign", "Other Label"));
    Write(system);

    struct Case {
        const char* name;
        const char* selected;
        std::uint32_t productId;
    };
    const Case cases[] = {
        {"", "First", 0x1234},        {"Second", "Second", 0x5678}, {"Nowhere", "First", 0x1234},
        {"second", "second", 0x5678},  // its own entry, on the queue "Second"
        {"Foreign", "Foreign", 0},     // not of the family, yet selectable by name
    };
    // One list serves all cases, so entries added by an earlier case are still there for the next.
    // They go to the end, which is why "First" remains the fallback.
    CPrinterList list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(list.Select(c.name));
        EXPECT_EQ(list.m_strSelectedName, c.selected);
        EXPECT_EQ(list.m_dwSelectedProductId, c.productId);
    }
}

TEST_F(PrintersTest, FindOrAddOpensEachNameOnce) {
    DemoSystem system;
    system.drivers.push_back(RegisteredDriver("Velmora QL-A", 0x1234));
    system.queues.push_back(Queue("First", "Velmora QL-A"));
    Write(system);

    std::vector<bool> cursor;
    // The handler holds a reference to the local vector, so it has to be removed before the vector
    // goes away. Removing it right after the first call also limits the record to that one
    // opening: busy on, then off.
    sendora::SetWaitCursorHandler([&cursor](bool busy) { cursor.push_back(busy); });
    CPrinterList list;
    sendora::CLMPrinter* first = list.FindOrAdd("First");
    sendora::SetWaitCursorHandler(nullptr);
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
    ASSERT_NE(first, nullptr);
    // The entry keeps what it learnt although the driver now answers differently.
    system.drivers[0].registration->productId = 0x4321;
    Write(system);
    // The same pointer comes back, so the entry was neither opened again nor replaced. That is why
    // its id below is still 0x1234 and not 0x4321.
    EXPECT_EQ(list.FindOrAdd("First"), first);
    ASSERT_TRUE(list.Refresh());
    EXPECT_EQ(list.Printers().size(), 1u);
    EXPECT_EQ(first->GetProductId(), 0x1234u);
    // A name that cannot be opened gives null and leaves no entry behind, so the count stays at 1.
    EXPECT_EQ(list.FindOrAdd("Missing"), nullptr);
    EXPECT_EQ(list.Printers().size(), 1u);
}

TEST_F(PrintersTest, MalformedDescriptionsGiveAClearError) {
    struct Case {
        const char* what;
        const char* spooler;  // nullptr: a good one
        const char* hive;     // nullptr: a good one
        const char* named;
    };
    const Case cases[] = {
        {"spooler not JSON", "{\"queues\": [", nullptr, "spooler.json"},
        {"spooler field of the wrong type", R"({"queues": [{"name": 5}]})", nullptr,
         "spooler.json"},
        {"hive line not understood", nullptr, "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\nnonsense\r\n",
         "machine.reg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DemoSystem system;
        system.drivers.push_back(RegisteredDriver("Velmora QL-A", 0x1234));
        system.queues.push_back(Queue("First", "Velmora QL-A"));
        // Writes good files first; the broken text then replaces just one of them, so the error
        // can only come from that file. In the other order Write would overwrite the broken text.
        Write(system);
        if (c.spooler != nullptr) {
            m_root.WriteSpooler(c.spooler);
        }
        if (c.hive != nullptr) {
            m_root.WriteMachineHive(testsupport::HiveText(c.hive));
        }
        CPrinterList list;
        EXPECT_FALSE(list.Refresh());
        EXPECT_NE(list.LastError().find(c.named), std::string::npos) << list.LastError();
        // Select also reports the failure instead of falling back to a first entry, and the error
        // must again name the broken file.
        EXPECT_FALSE(list.Select(""));
        EXPECT_NE(list.LastError().find(c.named), std::string::npos) << list.LastError();
    }
}

}  // namespace
}  // namespace printers_test

namespace printers_test {
namespace {

// Which ports a plan may give files to: those the port library speaks the printers' protocol
// over, not a spooler protocol or a scheme it does not know.
TEST(RawPort, OnlyPortsThePortLibraryOpensAreRaw) {
    struct Case {
        const char* port;
        bool raw;
    };
    for (const Case& c :
         {Case{"socket://127.0.0.1:9100", true}, Case{"usb://Velmora/LS?serial=1", true},
          Case{"usblp:/dev/usb/lp0", true}, Case{"unix:/run/p.sock", true},
          Case{"file:///dev/usb/lp1", true}, Case{"ipp://h/ipp/print", false},
          Case{"ipps://h/ipp/print", false}, Case{"dnssd://x._ipp._tcp/", false},
          Case{"lpd://h/queue", false}, Case{"http://h:631/", false},
          Case{"serial:/dev/ttyS0", false}, Case{"", false}, Case{"SOCKET://h", false}}) {
        EXPECT_EQ(sendora::IsRawPort(c.port), c.raw) << c.port;
    }
}

}  // namespace
}  // namespace printers_test
