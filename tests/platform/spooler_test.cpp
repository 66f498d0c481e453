// The described spooler: enumeration, records, opening, SetPrinter, malformed files.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/described_spooler.h"
#include "platform/spooler_description.h"
#include "platform/spooler_description_plain.h"
#include "spooler_fixture.h"

namespace {

using namespace platform;
using platform_test::SpoolerTest;

// The queues come back in the order of the description: with both flags set, "Remote" stands
// third, between "Hidden" and "Locked". PRINTER_ENUM_LOCAL and PRINTER_ENUM_NAME without a server
// name give the same four queues, and "Locked" is listed although opening it is refused. A change
// that sorts or groups the result breaks these lists.
TEST_F(SpoolerTest, EnumerationFlagsSelectLocalQueuesConnectionsOrAServer) {
    using NameList = std::vector<std::string>;
    const NameList local = {"LS-820 Office", "Hidden", "Locked", "Failing"};
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), local);
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME), local);
    EXPECT_EQ(Names(PRINTER_ENUM_NAME), local);
    EXPECT_EQ(Names(PRINTER_ENUM_CONNECTIONS), NameList{"Remote"});
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_NAME, "", 4),
              (NameList{"LS-820 Office", "Hidden", "Remote", "Locked", "Failing"}));
    // With a server name, PRINTER_ENUM_NAME selects the queues of that server instead of the local
    // ones. The description spells the server "\\print-host", so this upper-case form also checks
    // that the comparison ignores case.
    EXPECT_EQ(Names(PRINTER_ENUM_NAME, "\\\\PRINT-HOST", 5), NameList{"Remote"});

    std::vector<PrinterInfo> printers;
    // A call with no flag at all is refused rather than answered with an empty list, and so is
    // level 1; the levels accepted in these tests are 2, 4 and 5.
    EXPECT_EQ(Spooler().EnumPrinters(0, "", 2, printers), SpoolerResult::InvalidArgument);
    EXPECT_EQ(Spooler().EnumPrinters(PRINTER_ENUM_LOCAL, "", 1, printers),
              SpoolerResult::InvalidArgument);
}

// Index 2 is "Remote" at all three levels, so the same queue shows what a level leaves out: level
// 2 has server, port, driver and DEVMODE, level 4 keeps the server but no port, driver or DEVMODE,
// and level 5 keeps the port but no server or driver. Fields a level does not carry must come back
// empty, not stale or filled in.
TEST_F(SpoolerTest, EachLevelCarriesItsFields) {
    const std::uint32_t all = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<PrinterInfo> level2, level4, level5;
    ASSERT_EQ(Spooler().EnumPrinters(all, "", 2, level2), SpoolerResult::Ok);
    ASSERT_EQ(Spooler().EnumPrinters(all, "", 4, level4), SpoolerResult::Ok);
    ASSERT_EQ(Spooler().EnumPrinters(all, "", 5, level5), SpoolerResult::Ok);
    ASSERT_EQ(level2.size(), 5u);
    ASSERT_EQ(level4.size(), 5u);
    ASSERT_EQ(level5.size(), 5u);

    const PrinterInfo& office = level2[0];
    // A queue without a server has no value here, which differs from an empty string; callers can
    // tell a local queue by it.
    EXPECT_FALSE(office.serverName.has_value());
    EXPECT_EQ(office.portName, "socket://127.0.0.1:9101");
    EXPECT_EQ(office.driverName, "Velmora LS-820");
    EXPECT_EQ(office.attributes, PRINTER_ATTRIBUTE_ENABLE_BIDI);
    // The buffer is the public part followed directly by the driver's private bytes. Its length
    // must equal dmSize plus dmDriverExtra, here kDevModePublicSize + 16, and dmSize counts the
    // public part alone.
    ASSERT_EQ(office.devMode.size(), kDevModePublicSize + 16);
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(office.devMode, dm));
    EXPECT_EQ(FieldText(dm.dmDeviceName), "LS-820 Office");
    EXPECT_EQ(dm.dmSize, kDevModePublicSize);
    EXPECT_EQ(dm.dmDriverExtra, 16);
    // No bit is set in dmFields although width, length and orientation below hold values: the
    // stored mask is passed on as it is and not worked out from the fields that are filled.
    EXPECT_EQ(dm.dmFields, 0u);
    EXPECT_EQ(dm.dmPaperWidth, 620);
    EXPECT_EQ(dm.dmPaperLength, 1000);
    EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
    // Begin and end come from two separate calls, so this needs PrivatePart to return a view of
    // the bytes in office.devMode, not a copy.
    std::vector<std::uint8_t> privatePart(PrivatePart(office.devMode).begin(),
                                          PrivatePart(office.devMode).end());
    // The private part is expected as 01 02 followed by fourteen zero bytes, sixteen in all, which
    // matches dmDriverExtra above.
    std::vector<std::uint8_t> expectedPrivate(16, 0);
    expectedPrivate[0] = 1;
    expectedPrivate[1] = 2;
    EXPECT_EQ(privatePart, expectedPrivate);

    EXPECT_EQ(level2[1].attributes, PRINTER_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(level2[1].devMode.size(), kDevModePublicSize)
        << "an unlisted driver has no private part";
    EXPECT_EQ(level2[2].serverName, std::optional<std::string>("\\\\print-host"));
    EXPECT_EQ(level2[2].attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);

    EXPECT_EQ(level4[2].printerName, "Remote");
    EXPECT_EQ(level4[2].serverName, std::optional<std::string>("\\\\print-host"));
    EXPECT_EQ(level4[2].attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    EXPECT_TRUE(level4[2].portName.empty());
    EXPECT_TRUE(level4[2].driverName.empty());
    EXPECT_TRUE(level4[2].devMode.empty());

    EXPECT_EQ(level5[2].portName, "socket://10.0.0.5");
    EXPECT_EQ(level5[2].attributes, PRINTER_ATTRIBUTE_WORK_OFFLINE);
    EXPECT_FALSE(level5[2].serverName.has_value());
    EXPECT_TRUE(level5[2].driverName.empty());
}

// The three refusals have different results: an unknown name is NotFound, a queue that may not be
// opened is AccessDenied, and an empty name is InvalidArgument. The same handle is passed to them
// all and must still be closed after the first two.
TEST_F(SpoolerTest, OpenPrinterFindsQueuesAndRefusesUnknownOrLockedOnes) {
    PrinterHandle handle;
    EXPECT_EQ(Spooler().OpenPrinter("No Such Queue", handle), SpoolerResult::NotFound);
    EXPECT_NE(Spooler().LastErrorText().find("No Such Queue"), std::string::npos);
    EXPECT_EQ(Spooler().OpenPrinter("Locked", handle), SpoolerResult::AccessDenied);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(Spooler().OpenPrinter("", handle), SpoolerResult::InvalidArgument);

    // Names match without regard to case, but the handle reports the spelling of the description,
    // not the one the caller typed.
    ASSERT_EQ(Spooler().OpenPrinter("ls-820 OFFICE", handle), SpoolerResult::Ok);
    EXPECT_EQ(handle.QueueName(), "LS-820 Office");
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    EXPECT_EQ(info.printerName, "LS-820 Office");
    EXPECT_EQ(info.portName, "socket://127.0.0.1:9101");
    EXPECT_EQ(Spooler().GetPrinter(handle, 1, info), SpoolerResult::InvalidArgument);

    // A handle of another spooler instance, or a closed one, is no handle here.
    std::unique_ptr<platform::Spooler> other = OpenDescribedSpooler(m_root.Root());
    // The second spooler reads the same root and knows the same queue, yet refuses the handle: a
    // handle belongs to the instance that opened it, not to a queue name.
    EXPECT_EQ(other->GetPrinter(handle, 2, info), SpoolerResult::InvalidHandle);
    handle.Close();
    EXPECT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::InvalidHandle);
}

// The record repeats the driver name as the queue spells it, while the search in the driver list
// ignores case: "Remote" says "velmora ls-820" and still gets the monitor listed for "Velmora
// LS-820". A driver that is not listed is no error, just a record without a monitor. Level 3 is
// accepted and level 2 is not.
TEST_F(SpoolerTest, DriverRecordNamesTheLanguageMonitor) {
    struct Case {
        const char* queue;
        const char* driver;
        std::optional<std::string> monitor;
    };
    const Case cases[] = {
        {"LS-820 Office", "Velmora LS-820", "Lumetta Monitor"},
        {"Remote", "velmora ls-820", "Lumetta Monitor"},
        {"Hidden", "Not Listed", std::nullopt},
        {"Failing", "Failing Driver", std::nullopt},
    };
    for (const Case& c : cases) {
        PrinterHandle handle;
        ASSERT_EQ(Spooler().OpenPrinter(c.queue, handle), SpoolerResult::Ok) << c.queue;
        DriverInfo driver;
        ASSERT_EQ(Spooler().GetPrinterDriver(handle, 3, driver), SpoolerResult::Ok) << c.queue;
        EXPECT_EQ(driver.name, c.driver);
        EXPECT_EQ(driver.monitorName, c.monitor) << c.queue;
        EXPECT_EQ(Spooler().GetPrinterDriver(handle, 2, driver), SpoolerResult::InvalidArgument);
    }
}

// This changes public fields and one private word, stores them, reads the record back through a
// second handle, and then looks at the JSON itself. The handle read-back alone would not show
// whether unrelated keys of the file survived.
TEST_F(SpoolerTest, SetPrinterStoresTheDefaultDevModeAndKeepsTheRestOfTheFile) {
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(info.devMode, dm));
    dm.dmPaperSize = 257;
    dm.dmFields = DM_PAPERSIZE | DM_FORMNAME | DM_ORIENTATION;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_TRUE(SetFieldText(dm.dmFormName, "29mm x 90mm"));
    // ReadDevMode filled dm as a separate copy, so the changes above reach the record only through
    // this write. The private bytes lie outside DevMode and are changed in the buffer directly.
    ASSERT_TRUE(WriteDevMode(info.devMode, dm));
    // The word goes to byte offset 8 with its low byte first. In the stored hex text that is the
    // ninth pair: 01 02, six zero bytes, 04, then seven more zero bytes.
    ASSERT_TRUE(WritePrivateWord(info.devMode, 8, 4));
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, info, 0), SpoolerResult::Ok)
        << Spooler().LastErrorText();

    PrinterHandle reopened;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", reopened), SpoolerResult::Ok);
    PrinterInfo reread;
    ASSERT_EQ(Spooler().GetPrinter(reopened, 2, reread), SpoolerResult::Ok);
    EXPECT_EQ(reread.devMode, info.devMode);

    // The file is still the same description, with the other queues and fields untouched.
    auto doc = nlohmann::json::parse(m_root.ReadFile("spooler.json"));
    EXPECT_EQ(doc["queues"].size(), 5u);
    EXPECT_EQ(doc["queues"][0]["comment"], "kept by SetPrinter");
    EXPECT_EQ(doc["queues"][0]["devmode"]["paperSize"], 257);
    EXPECT_EQ(doc["queues"][0]["devmode"]["formName"], "29mm x 90mm");
    EXPECT_EQ(doc["queues"][0]["devmode"]["private"], "01020000000000000400000000000000");
    EXPECT_EQ(doc["queues"][2]["server"], "\\\\print-host");
    // Collecting the regular files directly under the root catches a leftover from the rewrite
    // under whatever name it has; subfolders are passed over.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.Root())) {
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"spooler.json"}) << "no temporary file is left";
}

// The rewrite keeps what it does not know as it was read: numbers of every kind, escapes,
// raw UTF-8 and DEL; a repeated key keeps its first place and its last value.
TEST_F(SpoolerTest, SetPrinterRewritesTheFileInItsOwnLayout) {
    // The input repeats "name" and "devmode" within one queue. The last "devmode" wins as a whole,
    // so the "extra" key of the first one disappears, while its place before "note" is kept. The
    // driver's privateSize of 2 is larger than the single byte "0A", so the output also shows the
    // padding with zeros.
    m_root.WriteSpooler(
        "{\"queues\": [{\"name\": \"Q\", \"port\": \"p\", \"driver\": \"D\", \"x\": [1.5, -0.0, "
        "1e300, 1E+2, 18446744073709551616, -7, 0.1e1],\n"
        "  \"devmode\": {\"fields\": 1, \"extra\": {}}, \"name\": \"Q\", \"note\": "
        "\"tab\\t\\u0001\\u00e9\\u007f\\/\", \"devmode\": {\"fields\": 2, \"private\": \"0A\"}}],\n"
        " \"drivers\": [{\"name\": \"D\", \"privateSize\": 2}], \"empty\": []}\n");
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("Q", handle), SpoolerResult::Ok);
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    // The record is passed back unchanged, and the file is still written anew. What differs
    // afterwards is therefore the work of the rewrite itself, not of a changed setting.
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, info, 0), SpoolerResult::Ok)
        << Spooler().LastErrorText();
    EXPECT_EQ(m_root.ReadFile("spooler.json"), R"({
  "queues": [
    {
      "name": "Q",
      "port": "p",
      "driver": "D",
      "x": [
        1.5,
        -0.0,
        1e+300,
        100.0,
        1.8446744073709552e+19,
        -7,
        1.0
      ],
      "devmode": {
        "fields": 2,
        "private": "0a00",
        "paperSize": 0,
        "paperWidth": 0,
        "paperLength": 0,
        "orientation": 0,
        "formName": ""
      },
      "note": "tab\t\u0001)"
                                               "\xC3\xA9\x7F"
                                               R"(/"
    }
  ],
  "drivers": [
    {
      "name": "D",
      "privateSize": 2
    }
  ],
  "empty": []
}
)");
}

// The first half expects refusals that leave the file byte for byte as it was. The second half
// expects Ok for records whose private part is missing or of the wrong size: their public part is
// stored and the private bytes already in the file remain.
TEST_F(SpoolerTest, SetPrinterRefusesWhatItCannotStore) {
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    const std::string before = m_root.ReadFile("spooler.json");

    PrinterInfo shortDevMode = info;
    // One hundred bytes are fewer than the public part needs, so there is no complete DEVMODE to
    // read.
    shortDevMode.devMode.resize(100);
    EXPECT_EQ(Spooler().SetPrinter(handle, 2, shortDevMode, 0), SpoolerResult::InvalidArgument);
    EXPECT_EQ(Spooler().SetPrinter(handle, 2, info, 1), SpoolerResult::InvalidArgument);
    EXPECT_EQ(Spooler().SetPrinter(handle, 9, info, 0), SpoolerResult::InvalidArgument);
    PrinterInfo badText = info;
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(badText.devMode, dm));
    // Three bytes are copied so that the terminating zero of the literal goes along and ends the
    // name. 0xFF and 0xFE occur nowhere in valid UTF-8, so such a form name cannot be stored as
    // JSON text.
    std::memcpy(dm.dmFormName, "\xff\xfe", 3);
    ASSERT_TRUE(WriteDevMode(badText.devMode, dm));
    EXPECT_EQ(Spooler().SetPrinter(handle, 2, badText, 0), SpoolerResult::InvalidArgument);
    EXPECT_EQ(m_root.ReadFile("spooler.json"), before);

    // Only the public part given (as a caller copying 156 bytes over the record would): the
    // stored private part stays.
    PrinterInfo publicOnly = info;
    publicOnly.devMode.resize(kDevModePublicSize);
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, publicOnly, 0), SpoolerResult::Ok);
    // A private part whose size is not the driver's is another driver's: not stored.
    PrinterInfo foreign = info;
    ASSERT_TRUE(ReadDevMode(foreign.devMode, dm));
    dm.dmDriverExtra = 4;
    ASSERT_TRUE(WriteDevMode(foreign.devMode, dm));
    // The driver's private size is 16 while dmDriverExtra now claims 4. Filling the bytes with
    // 0xFF makes it visible in the final comparison if even one of them were stored.
    std::fill(foreign.devMode.begin() + kDevModePublicSize, foreign.devMode.end(), 0xFF);
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, foreign, 0), SpoolerResult::Ok);

    PrinterInfo reread;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, reread), SpoolerResult::Ok);
    // Both accepted calls carried the public fields of info unchanged, so the whole buffer must
    // equal the first one. That includes dmDriverExtra: it reads 16 again, not the 4 of the
    // foreign record.
    EXPECT_EQ(reread.devMode, info.devMode);
}

// An open handle keeps no copy of its queue's record. Once the file no longer has the queue,
// GetPrinter answers NotFound through a handle that was opened successfully before.
TEST_F(SpoolerTest, ChangesToTheFileAreSeenByTheNextCall) {
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
    m_root.WriteSpooler(R"({"queues": [{"name": "New", "port": "unix:/x", "driver": "D"}]})");
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), std::vector<std::string>{"New"});
    PrinterInfo info;
    EXPECT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::NotFound);
    // DocumentProperties returns a number and not a SpoolerResult, so its failure is reported as
    // -1.
    EXPECT_EQ(Spooler().DocumentProperties(handle, {}, {}, 0), -1);

    // A missing description counts as one without queues, unlike a malformed one, which is an
    // error.
    std::filesystem::remove(m_root.Root() / "spooler.json");
    EXPECT_TRUE(Names(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS).empty());
}

// Name, port and driver are all that is given here. The driver "D" has no entry either, so its
// private size is 0 and the DEVMODE ends after the public part. A queue that does not say whether
// it can be opened can be.
TEST_F(SpoolerTest, AbsentFieldsTakeTheirDefaults) {
    m_root.WriteSpooler(R"({"queues": [{"name": "Plain", "port": "unix:/x", "driver": "D"}]})");
    std::vector<PrinterInfo> printers;
    ASSERT_EQ(Spooler().EnumPrinters(PRINTER_ENUM_LOCAL, "", 2, printers), SpoolerResult::Ok);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].attributes, 0u);
    EXPECT_FALSE(printers[0].serverName.has_value());
    DevMode dm;
    ASSERT_TRUE(ReadDevMode(printers[0].devMode, dm));
    EXPECT_EQ(printers[0].devMode.size(), kDevModePublicSize);
    EXPECT_EQ(dm.dmFields, 0u);
    EXPECT_EQ(dm.dmPaperWidth, 0);
    EXPECT_EQ(FieldText(dm.dmFormName), "");
    PrinterHandle handle;
    EXPECT_EQ(Spooler().OpenPrinter("Plain", handle), SpoolerResult::Ok);
}

TEST_F(SpoolerTest, MalformedDescriptionIsAClearErrorForEveryCall) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    // The second column is a part of the message, mostly the path of the faulty field. Several
    // cases sit just outside a limit: orientation 40000 is above the signed 16-bit maximum of
    // 32767, privateSize 70000 does not fit 16 bits, the form name has 33 characters and the paper
    // name 65. "abc" has an odd number of hex digits, and "00" is one byte for a driver whose
    // private size is 0. Driver names "D" and "d" clash because they are compared without case.
    const Case cases[] = {
        {"{\n  \"queues\": [\n    {\"name\": }\n  ]\n}", "line 3"},
        {"[]", "top level"},
        {R"({"queues": {}})", "queues"},
        {R"({"queues": [{"port": "p", "driver": "d"}]})", "queues[0].name: missing"},
        {R"({"queues": [{"name": "", "port": "p", "driver": "d"}]})", "queues[0].name"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": "2048"}]})",
         "queues[0].attributes"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": -1}]})",
         "queues[0].attributes"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": 1.5}]})",
         "queues[0].attributes"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "connection": 1}]})",
         "queues[0].connection"},
        {R"({"queues": [{"name": "Q", "port": 9100, "driver": "d"}]})", "queues[0].port"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": []}]})",
         "queues[0].devmode"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": {"orientation": 40000}}]})",
         "queues[0].devmode.orientation"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": {"private": "abc"}}]})",
         "queues[0].devmode.private"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": {"private": "zz"}}]})",
         "queues[0].devmode.private"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": {"private": "00"}}]})",
         "private size of 0"},
        {R"({"queues": [{"name": "Q", "port": "p", "driver": "d",
             "devmode": {"formName": "123456789012345678901234567890123"}}]})",
         "queues[0].devmode.formName"},
        {R"({"drivers": [{"name": "D", "monitor": 5}]})", "drivers[0].monitor"},
        {R"({"drivers": [{"name": "D", "privateSize": 70000}]})", "drivers[0].privateSize"},
        {R"({"drivers": [{"name": "D"}, {"name": "d"}]})", "drivers[1].name"},
        {R"({"drivers": [{"name": "D", "papers": [{"number": 1, "name": "x", "width": 1}]}]})",
         "drivers[0].papers[0].length"},
        {R"({"drivers": [{"name": "D", "papers": [{"number": 70000, "name": "x", "width": 1, "length": 1}]}]})",
         "drivers[0].papers[0].number"},
        {R"({"drivers": [{"name": "D", "papers": [{"number": 1, "width": 1, "length": 1,
             "name": "12345678901234567890123456789012345678901234567890123456789012345"}]}]})",
         "drivers[0].papers[0].name"},
    };
    for (const Case& c : cases) {
        // The same spooler serves all cases, which works because the file is read again after it
        // changes.
        m_root.WriteSpooler(c.json);
        std::vector<PrinterInfo> printers;
        EXPECT_EQ(Spooler().EnumPrinters(PRINTER_ENUM_LOCAL, "", 2, printers),
                  SpoolerResult::Malformed)
            << c.json;
        std::string error = Spooler().LastErrorText();
        EXPECT_NE(error.find((m_root.Root() / "spooler.json").string()), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.json << "\n-> " << error;

        PrinterHandle handle;
        // One fault anywhere makes the whole description unusable. Where the text has no queue "Q"
        // the answer is still Malformed and not NotFound, since without a readable file it is
        // unknown which queues exist.
        EXPECT_EQ(Spooler().OpenPrinter("Q", handle), SpoolerResult::Malformed);
        EXPECT_EQ(Spooler().DeviceCapabilities("Q", "", DC_FIELDS, {}, {}), -1);
        EXPECT_FALSE(QueuePortName("Q").has_value());
    }
}

// A well-formed file is read without a JSON tree; that must give exactly what the full
// reading gives, which a field the description does not know forces. Anything that is not
// plain (a repeated or unknown field) must be left to the full reading.
TEST(SpoolerDescriptionReading, TheQuickAndTheFullReadingAgree) {
    // Plain ASCII, and names with an escape and raw UTF-8.
    const std::pair<const char*, const char*> names[] = {{"qe", "Form E"},
                                                         {"q\\u00e9", "Form \xC3\xA9"}};
    for (const auto& [queueName, formName] : names) {
        // The body has no outer braces, so the same text can be wrapped plainly, after a byte
        // order mark, or behind an unknown field. It is made of edge values: attributes at
        // 4294967295, lengths at both 16-bit ends, -0, an empty paper name, hex digits of mixed
        // case, fields in changed order, and two queues with the same name.
        const std::string body = std::string(R"("drivers": [
            {"name": "D", "monitor": "LangMon", "privateSize": 4, "fieldsFails": true,
             "papers": [{"number": 256, "name": "62mm", "width": 620, "length": 1000},
                        {"length": -1, "width": 2147483647, "name": "", "number": 0}]},
            {"name": "E", "monitor": null, "privateSize": 0, "papers": []}],
          "queues": [
            {"name": "Q1", "port": "socket://a", "driver": "D", "server": "srv",
             "attributes": 4294967295, "connection": true, "openable": false,
             "devmode": {"fields": 7, "paperSize": -3, "paperWidth": 32767,
                         "paperLength": -32768, "orientation": -0, "formName": ")") +
                                 formName + R"(", "private": "0aFf"}},
            {"name": ")" + queueName +
                                 R"(", "port": "", "driver": "E", "devmode": {}},
            {"driver": "D", "port": "second", "name": "Q1"}])";
        detail::SpoolerDescription quick;
        // Despite its name, this one is filled by the plain reader too, from the text with the
        // byte order mark.
        detail::SpoolerDescription viaParser;
        detail::SpoolerDescription full;
        std::string error;
        ASSERT_TRUE(detail::ReadPlainSpoolerDescription("{" + body + "}\n", quick)) << body;
        // A byte order mark before the text changes nothing, as in the full reading.
        ASSERT_TRUE(detail::ReadPlainSpoolerDescription("\xEF\xBB\xBF{" + body + "}", viaParser));
        const std::string withUnknown = R"({"note": [1, {"x": null}], )" + body + "}";
        // The refusal must leave full empty, because the same object goes to the next call.
        // ParseSpoolerDescription then accepts the text and ignores "note".
        ASSERT_FALSE(detail::ReadPlainSpoolerDescription(withUnknown, full));
        ASSERT_EQ(detail::ParseSpoolerDescription(withUnknown, "f", full, error), SpoolerResult::Ok)
            << error;
        for (const detail::SpoolerDescription* other : {&viaParser, &full}) {
            EXPECT_EQ(quick.queues, other->queues);
            EXPECT_EQ(quick.drivers, other->drivers);
        }
        ASSERT_EQ(quick.queues.size(), 3u);
        // The description keeps the two bytes as given, although driver "D" has a private size of
        // 4.
        EXPECT_EQ(quick.queues[0].privateData, (std::vector<std::uint8_t>{0x0a, 0xff}));
        EXPECT_EQ(quick.queues[0].paperLength, -32768);
        // Two queues are named "Q1" and neither matches "q1" exactly, so the first one is
        // returned. Comparing addresses shows that the result points into the queues vector, so it
        // is valid only while that vector is unchanged.
        EXPECT_EQ(quick.FindQueue("q1"), &quick.queues[0]);
        EXPECT_EQ(quick.PrivateSize(quick.queues[0]), 4u);
        ASSERT_EQ(quick.drivers.size(), 2u);
        EXPECT_EQ(quick.drivers[0].papers.size(), 2u);
    }
    detail::SpoolerDescription named;
    ASSERT_TRUE(detail::ReadPlainSpoolerDescription(
        R"({"queues": [{"name": "q\u00e9", "port": "", "driver": "E"}]})", named));
    EXPECT_EQ(named.FindQueue("Q\xC3\xA9"), &named.queues[0]);
    EXPECT_EQ(named.FindQueue("q\xC3\x89"), nullptr);  // ASCII case only

    // Being on this list does not mean a text is faulty. Repeated keys, unknown fields and 1e2 are
    // valid JSON that the plain reader hands on, while 01, a trailing comma, truex and a second
    // root value are errors that the full reading has to explain.
    const std::string_view notPlain[] = {
        R"({"queues": [], "queues": []})",
        R"({"queues": [{"name": "Q", "name": "R", "port": "p", "driver": "d"}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "extra": 1}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "devmode": {"copies": 2}}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "server": null}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": 01}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": 1e2}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "attributes": 2,}]})",
        R"({"queues": [{"name": "Q", "port": "p", "driver": "d", "openable": truex}]})",
        R"({"queues": [{"name": "Q", "port": "p	", "driver": "d"}]})",
        // An escaped low surrogate with no high one before it stands for no character.
        R"({"queues": [{"name": "Q\uDC00", "port": "p", "driver": "d"}]})",
        R"({"queues": [[[[[[[[]]]]]]]]})",
        // A text that ends inside a character.
        "{\"queues\": [{\"name\": \"\xEA",
        R"({"drivers": [{"name": "D", "papers": [{"number": 1, "name": "x", "width": 1,
            "length": 1, "length": 2}]}]})",
        R"({"queues": []} {})",
        "",
    };
    for (const std::string_view text : notPlain) {
        detail::SpoolerDescription left;
        EXPECT_FALSE(detail::ReadPlainSpoolerDescription(text, left)) << text;
        // Some of these texts fail after a good beginning, such as the complete object followed by
        // "{}". Nothing read up to that point may remain in the result.
        EXPECT_TRUE(left.queues.empty() && left.drivers.empty()) << text;
    }
}

// A text the full reading refuses says where and why; the parser's own conversion of numbers
// would read one too large for a double as a small one.
TEST(SpoolerDescriptionReading, TheFullReadingNamesThePlaceAndTheFault) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"{\n  \"queues\": [\n    {\"name\": }\n  ]\n}",
         "f: parse error at line 3, column 14: Invalid value."},
        {"\xEF\xBB\xBF{\"queues\": [}", "f: parse error at line 1, column 16: Invalid value."},
        {R"({"queues": [], "x": 123456789012345671.7976931348623157e308})",
         "f: line 1: number overflow parsing '123456789012345671.7976931348623157e308'"},
        {R"({"x": -1e400})", "f: line 1: number overflow parsing '-1e400'"},
        {R"({"x": "\uDC00"})",
         "f: parse error at line 1, column 15: Invalid UTF-8 encoding in string."},
        {R"({"\uD800": 1})",
         "f: parse error at line 1, column 3: The surrogate pair in string is invalid."},
        {"{\"queues\": [],\n \"x\": \"a\tb\"}",
         "f: line 2: control character 0x09 outside an escape, which JSON does not allow"},
        {R"({"queues": []} x)",
         "f: parse error at line 1, column 16: The document root must not be followed by other "
         "values."},
        {"", "f: parse error at line 1, column 1: The document is empty."},
    };
    for (const Case& c : cases) {
        detail::SpoolerDescription description;
        std::string error;
        EXPECT_EQ(detail::ParseSpoolerDescriptionFully(c.text, "f", description, error),
                  SpoolerResult::Malformed)
            << c.text;
        // The whole message is compared, so its wording and the leading "f", the file name passed
        // in, are fixed here as well.
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Numbers beyond 64 bits or below the smallest double are values, not faults; a repeated
    // key takes its last value.
    detail::SpoolerDescription description;
    std::string error;
    ASSERT_EQ(detail::ParseSpoolerDescriptionFully(
                  R"({"x": [18446744073709551616, -1e-400, 0.1e-320], "queues": [{"name": "A",
                      "port": "p", "driver": "d"}], "queues": [{"name": "B", "port": "p",
                      "driver": "d", "attributes": 2, "attributes": 4294967295}]})",
                  "f", description, error),
              SpoolerResult::Ok)
        << error;
    // The second "queues" replaces the first and is not added to it, so "A" is gone. The same rule
    // holds inside the queue, where the second "attributes" counts.
    ASSERT_EQ(description.queues.size(), 1u);
    EXPECT_EQ(description.queues[0].name, "B");
    EXPECT_EQ(description.queues[0].attributes, 4294967295u);
}

// "Locked" has a port here although OpenPrinter refuses it, so the lookup does not depend on the
// queue being openable. "LS-820" is merely the beginning of a name and must not match.
TEST_F(SpoolerTest, QueuePortNameResolvesLocalQueuesAndConnections) {
    EXPECT_EQ(QueuePortName("LS-820 Office"),
              std::optional<std::string>("socket://127.0.0.1:9101"));
    EXPECT_EQ(QueuePortName("ls-820 office"),
              std::optional<std::string>("socket://127.0.0.1:9101"));
    EXPECT_EQ(QueuePortName("Remote"), std::optional<std::string>("socket://10.0.0.5"));
    EXPECT_EQ(QueuePortName("Locked"), std::optional<std::string>("unix:/run/locked"));
    EXPECT_FALSE(QueuePortName("LS-820").has_value());
    EXPECT_FALSE(QueuePortName("").has_value());
}

// An exact match is preferred wherever it stands, so "label" finds the second queue. "LABEL"
// equals neither spelling, and then the first match in file order is taken. Opening by name must
// follow the same rule as the port lookup, or the two would speak of different queues.
TEST_F(SpoolerTest, ExactNameWinsOverOneDifferingInCase) {
    m_root.WriteSpooler(R"({"queues": [
        {"name": "Label", "port": "unix:/upper", "driver": "D"},
        {"name": "label", "port": "unix:/lower", "driver": "D"}]})");
    EXPECT_EQ(QueuePortName("label"), std::optional<std::string>("unix:/lower"));
    EXPECT_EQ(QueuePortName("LABEL"), std::optional<std::string>("unix:/upper"));
    PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("label", handle), SpoolerResult::Ok);
    PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    EXPECT_EQ(info.portName, "unix:/lower");
}

TEST_F(SpoolerTest, DefaultSpoolerCanBeReplacedForTests) {
    // The spooler is opened before its description exists. That is fine because the file is read
    // when a call needs it, not on opening.
    std::unique_ptr<platform::Spooler> elsewhere = OpenDescribedSpooler(m_root.Root() / "other");
    m_root.WriteFile("other/spooler.json",
                     R"({"queues": [{"name": "Elsewhere", "port": "unix:/e", "driver": "D"}]})");
    // A plain pointer is handed over and the test keeps ownership, so the default must be set back
    // before elsewhere is destroyed at the end of the test. The checks in between are EXPECT and
    // not ASSERT, so a failed one does not leave the test before that reset.
    SetDefaultSpoolerForTesting(elsewhere.get());
    EXPECT_EQ(QueuePortName("Elsewhere"), std::optional<std::string>("unix:/e"));
    std::string directory;
    EXPECT_EQ(Spooler().GetPrinterDriverDirectory(directory), SpoolerResult::Ok);
    EXPECT_EQ(directory, (m_root.Root() / "other" / "drivers").string());
    SetDefaultSpoolerForTesting(nullptr);
    EXPECT_FALSE(QueuePortName("Elsewhere").has_value());
    EXPECT_EQ(Spooler().GetPrinterDriverDirectory(directory), SpoolerResult::Ok);
    EXPECT_EQ(directory, (m_root.Root() / "drivers").string());
}

}  // namespace
