// Reading and writing the hive text: value forms, escapes, line ends, faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegValue;
using platform::RegView;

// Stored REG_SZ data normally includes its closing NUL, but a string_view does not count one, so
// withNul adds it.
std::vector<std::uint8_t> Bytes(std::string_view text, bool withNul = false) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (withNul) bytes.push_back(0);
    return bytes;
}

TEST(RegistryFormat, ReadsEveryValueFormWithCrlfCommentsAndContinuations) {
    testsupport::TempSystemRoot root;
    // The text starts with a UTF-8 byte order mark and ends its lines with CRLF, and neither may
    // leak into a name or value. Two layers of escapes apply: after C++ has removed its own, the
    // file holds C:\\dir\\\"x\", and the hive reader turns that into C:\dir\"x". The backslash at
    // the end of the Blob line joins it with the indented line below into the four bytes 01 02 03
    // ff.
    root.WriteMachineHive(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker]\r\n"
        "@=\"default text\"\r\n"
        "\"Info Dll\"=\"VLLMMI01.so\"\r\n"
        "\"Quoted \\\"name\\\"\"=\"C:\\\\dir\\\\\\\"x\\\"\"\r\n"
        "\"Empty\"=\"\"\r\n"
        "\"TransferUI\"=dword:0000000a\r\n"
        "\"Short\"=dword:1F\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,ff\r\n"
        "\"Multi\"=hex(7):61,00,00,00\r\n"
        "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Nothing\"=hex:\r\n");

    RegKey key;
    std::string error;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Maker", RegView::Default, key, &error),
              RegResult::Ok)
        << error;

    struct Expected {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Data is compared as raw bytes. A dword is little-endian, so 0000000a becomes 0a 00 00 00,
    // and the short upper-case 1F is padded to four bytes in the same way. An empty string still
    // holds its NUL, one byte, while an empty hex list holds none. The digits in hex(7) and hex(b)
    // are the type number in hexadecimal, 7 for REG_MULTI_SZ and 11 for REG_QWORD.
    const Expected cases[] = {
        {"", platform::REG_SZ, Bytes("default text", true)},
        {"Info Dll", platform::REG_SZ, Bytes("VLLMMI01.so", true)},
        {"Quoted \"name\"", platform::REG_SZ, Bytes("C:\\dir\\\"x\"", true)},
        {"Empty", platform::REG_SZ, {0}},
        {"TransferUI", platform::REG_DWORD, {0x0a, 0, 0, 0}},
        {"Short", platform::REG_DWORD, {0x1f, 0, 0, 0}},
        {"Blob", platform::REG_BINARY, {1, 2, 3, 0xff}},
        {"Multi", platform::REG_MULTI_SZ, {0x61, 0, 0, 0}},
        {"Quad", platform::REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"Nothing", platform::REG_BINARY, {}},
    };
    for (const Expected& expected : cases) {
        RegValue value;
        ASSERT_EQ(key.QueryValue(expected.name, value), RegResult::Ok) << expected.name;
        EXPECT_EQ(value.type, expected.type) << expected.name;
        EXPECT_EQ(value.data, expected.data) << expected.name;
    }

    std::string text;
    std::uint32_t number = 0;
    // Names are looked up without regard to case: the file spells this one "Info Dll".
    EXPECT_EQ(key.QueryString("info dll", text), RegResult::Ok);
    EXPECT_EQ(text, "VLLMMI01.so");
    EXPECT_EQ(key.QueryDword("transferui", number), RegResult::Ok);
    EXPECT_EQ(number, 10u);
    EXPECT_EQ(key.QueryDword("Info Dll", number), RegResult::WrongType);
    EXPECT_EQ(key.QueryString("Blob", text), RegResult::WrongType);
    // The stored number is 1 and would fit in 32 bits, but the type decides, not the size of the
    // value.
    EXPECT_EQ(key.QueryDword("Quad", number), RegResult::WrongType);
    EXPECT_EQ(key.QueryDword("Absent", number), RegResult::NotFound);
}

TEST(RegistryFormat, RemovalLinesDropKeysAndValues) {
    testsupport::TempSystemRoot root;
    // The lines act in order, like a script. The Child line creates Drop on the way, and the later
    // removal line takes both away. The value under the removal line belongs to no key and is
    // skipped without an error. Naming Keep a second time continues the existing key, so "Gone"=-
    // removes one value and "Stays" is still there.
    root.WriteMachineHive(
        testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
                              "\"Gone\"=\"x\"\n"
                              "\"Stays\"=\"y\"\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Drop\\Child]\n"
                              "\"A\"=\"b\"\n"
                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Drop]\n"
                              "\"Ignored\"=\"inside a removed key\"\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
                              "\"Gone\"=-\n"));
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Keep", RegView::Default, key),
              RegResult::Ok);
    RegValue value;
    EXPECT_EQ(key.QueryValue("Gone", value), RegResult::NotFound);
    EXPECT_EQ(key.QueryValue("Stays", value), RegResult::Ok);
    RegKey dropped;
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Drop", RegView::Default, dropped),
              RegResult::NotFound);
}

TEST(RegistryFormat, WrittenValuesReadBackUnchangedThroughTheFile) {
    testsupport::TempSystemRoot root;
    // Byte i holds i * 7 cut to eight bits, for example 37 * 7 = 259, stored as 3. All 70 bytes
    // differ, so a lost, repeated or swapped byte shows in the comparison.
    std::vector<std::uint8_t> longBlob(70);
    for (std::size_t i = 0; i < longBlob.size(); ++i)
        longBlob[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Several cases hold data that does not fit the usual text form of its type: a string with a
    // NUL inside, a string without a closing NUL, a dword of two bytes, and a type number without
    // a name. They must still come back with the same type and the same bytes, not padded or
    // trimmed.
    const std::vector<Case> cases = {
        {"Text", platform::REG_SZ, Bytes("a \"quoted\" C:\\path\\ ; [x]", true)},
        {"", platform::REG_SZ, Bytes("default", true)},
        {"Two\nlines", platform::REG_SZ, Bytes("line1\r\nline2", true)},
        {"Inner NUL", platform::REG_SZ, {'a', 0, 'b', 0}},
        {"No NUL", platform::REG_SZ, {'a', 'b'}},
        {"Number", platform::REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Odd dword", platform::REG_DWORD, {1, 2}},
        {"Long", platform::REG_BINARY, longBlob},
        {"Expand", platform::REG_EXPAND_SZ, Bytes("%HOME%", true)},
        {"Type 0x1234", 0x1234, {9}},
    };
    RegKey key;
    std::string error;
    ASSERT_EQ(
        RegKey::Create(RegRoot::CurrentUser, "Software\\Maker\\App", RegView::Default, key, &error),
        RegResult::Ok)
        << error;
    for (const Case& c : cases) {
        // Both loops make this same test, so the refused name is neither expected in the file nor
        // looked up later.
        if (std::string_view(c.name).find('\n') != std::string_view::npos) {
            // Names cannot carry a line end in this text format.
            EXPECT_EQ(key.SetValue(c.name, c.type, c.data), RegResult::InvalidArgument);
            continue;
        }
        ASSERT_EQ(key.SetValue(c.name, c.type, c.data, &error), RegResult::Ok) << c.name << error;
    }
    // From here on the values are read through a new handle opened by path, not through the one
    // that wrote them.
    key.Close();

    RegKey reread;
    // The path is given in lower case on purpose: the lookup ignores case, while the file keeps
    // the spelling used at creation, as the key line checked below shows.
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "software\\maker\\app", RegView::Default, reread),
              RegResult::Ok);
    for (const Case& c : cases) {
        if (std::string_view(c.name).find('\n') != std::string_view::npos) continue;
        RegValue value;
        ASSERT_EQ(reread.QueryValue(c.name, value), RegResult::Ok) << c.name;
        EXPECT_EQ(value.type, c.type) << c.name;
        EXPECT_EQ(value.data, c.data) << c.name;
    }
    std::string text = root.ReadFile(root.ConfigHome() / "lumetta-sendora" / "user.reg");
    // The writer uses plain LF line ends and no byte order mark, although the reader accepts both
    // CRLF and the mark.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Maker\\App]"), std::string::npos) << text;
    // The bytes 78 56 34 12 are written as the number they form, with the last byte first.
    EXPECT_NE(text.find("\"Number\"=dword:12345678"), std::string::npos) << text;
}

TEST(RegistryFormat, MalformedHiveNamesFileAndLineAndIsNeverOverwritten) {
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"REGEDIT4\n", 1},
        {"Windows Registry Editor Version 5.00\n\"A\"=\"b\"\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"b\\n\"\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"open\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"x\" y\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\n\"A\"=dword:123456789\n",
         4},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:xyz\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:1,02\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex(zz):01\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:01,\\\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"b\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=text\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K\\\\L]\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K\n", 2},
        {"Windows Registry Editor Version 5.00\nsomething else\n", 2},
    };
    for (const Case& c : cases) {
        testsupport::TempSystemRoot root;
        root.WriteMachineHive(c.text);
        RegKey key;
        std::string error;
        // Opening the root needs no key to exist, so anything wrong in the file surfaces as
        // Malformed and cannot be mistaken for NotFound.
        EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "", RegView::Default, key, &error),
                  RegResult::Malformed)
            << c.text;
        EXPECT_FALSE(key.IsOpen());
        std::string where = "registry/machine.reg:" + std::to_string(c.line) + ":";
        EXPECT_NE(error.find(where), std::string::npos) << c.text << "\n-> " << error;

        // Cleared so that the message checked next must come from Create and not from the failed
        // Open.
        error.clear();
        EXPECT_EQ(
            RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\New", RegView::Default, key, &error),
            RegResult::Malformed);
        EXPECT_NE(error.find(where), std::string::npos) << error;
        // Create has to read the hive before it can add a key, and it stops at the fault. The file
        // must stay the same byte for byte, so that a user can still repair it by hand.
        EXPECT_EQ(root.ReadFile("registry/machine.reg"), c.text);
    }
}

TEST(RegistryFormat, HiveThatBecomesMalformedRefusesWritesThroughAnOpenKey) {
    testsupport::TempSystemRoot root;
    // The key is opened while the hive is good and stays open when the file is replaced below.
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, key),
              RegResult::Ok);
    const std::string broken = "Windows Registry Editor Version 5.00\n[oops\n";
    root.WriteMachineHive(broken);
    std::string error;
    // A write through an open key has to go by the file as it is now. Writing from what was read
    // earlier would replace the changed text and lose it.
    EXPECT_EQ(key.SetDword("A", 1, &error), RegResult::Malformed);
    EXPECT_NE(error.find("machine.reg:2:"), std::string::npos) << error;
    EXPECT_EQ(root.ReadFile("registry/machine.reg"), broken);
}

}  // namespace
