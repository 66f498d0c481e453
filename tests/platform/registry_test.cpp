// Keys: lookup without regard to case, enumeration, creation, writes, views, missing hives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/wow64.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;

// Zeta stands before alpha so that file order can be told from sorted order. The last section
// repeats the company key in capitals, so SOFTWARE has three subkeys, not four. The first section
// header is split over two literals, which the compiler joins.
const char* const kDriverHive =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\Velmora "
    "LS-820]\n"
    "\"Info Dll\"=\"VLLMMI01.so\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\alpha]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA INDUSTRIES, LTD.\\Other]\n";

// Walks the indexes from 0 until the first result other than Ok, and keeps the order the key
// reports. An error therefore looks the same as the end of the list.
std::vector<std::string> SubKeys(const RegKey& key) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; key.EnumSubKey(i, name) == RegResult::Ok; ++i) names.push_back(name);
    return names;
}

TEST(Registry, KeysMatchWithoutCaseAndKeepTheirCaseInEnumeration) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(testsupport::HiveText(kDriverHive));

    RegKey key;
    // Besides the changed case, the path ends in a backslash: one trailing separator is accepted,
    // while an empty name at the start or in the middle is refused, as the creation test shows.
    ASSERT_EQ(
        RegKey::Open(RegRoot::LocalMachine,
                     "software\\velmora industries, ltd.\\LUMETTA\\driver\\3.0\\velmora ls-820\\",
                     RegView::Default, key),
        RegResult::Ok);
    // Path gives the stored spelling, not the one asked for, and leaves out the root's name and
    // the trailing backslash.
    EXPECT_EQ(key.Path(),
              "SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\Velmora LS-820");
    std::string dll;
    EXPECT_EQ(key.QueryString("INFO DLL", dll), RegResult::Ok);
    EXPECT_EQ(dll, "VLLMMI01.so");

    RegKey software;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", RegView::Default, software),
              RegResult::Ok);
    // A later section naming the same key in other case adds to the first spelling.
    EXPECT_EQ(SubKeys(software),
              (std::vector<std::string>{"Velmora Industries, Ltd.", "Zeta", "alpha"}));
    RegKey other;
    // The path is relative to software and may span several levels. The result joins spellings
    // from two sections: the company name from the first one, "Other" from the last.
    EXPECT_EQ(software.OpenSubKey("Velmora Industries, Ltd.\\OTHER", other), RegResult::Ok);
    EXPECT_EQ(other.Path(), "SOFTWARE\\Velmora Industries, Ltd.\\Other");
    // The handle is still open from the call before, so this shows that a failed open closes it
    // rather than leaving the old key in place.
    EXPECT_EQ(software.OpenSubKey("Missing", other), RegResult::NotFound);
    EXPECT_FALSE(other.IsOpen());
}

TEST(Registry, EnumerationHonoursTheCallersNameBuffer) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(testsupport::HiveText(kDriverHive));
    RegKey software;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, software),
              RegResult::Ok);
    const std::string first = "Velmora Industries, Ltd.";  // 24 bytes
    // Filled beforehand so the check after the failed call proves that the name is cleared, not
    // just left alone.
    std::string name = "stale";
    // The limit counts a terminating NUL: the 24-byte name fails with 24 and fits with 25.
    EXPECT_EQ(software.EnumSubKey(0, name, first.size()), RegResult::MoreData);
    EXPECT_EQ(name, "");
    EXPECT_EQ(software.EnumSubKey(0, name, first.size() + 1), RegResult::Ok);
    EXPECT_EQ(name, first);
    // Three subkeys take indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(software.EnumSubKey(3, name), RegResult::NoMoreItems);

    std::string valueName;
    RegKey driver;
    ASSERT_EQ(software.OpenSubKey("Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0\\Velmora LS-820",
                                  driver),
              RegResult::Ok);
    EXPECT_EQ(driver.EnumValue(0, valueName), RegResult::Ok);
    EXPECT_EQ(valueName, "Info Dll");
    EXPECT_EQ(driver.EnumValue(1, valueName), RegResult::NoMoreItems);
}

TEST(Registry, MissingHiveIsEmpty) {
    testsupport::TempSystemRoot root;
    RegKey key;
    std::string error;
    // An empty path means the root key itself, which opens even when there is no hive file; a
    // named key below a missing hive is NotFound.
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "", RegView::Default, key, &error), RegResult::Ok)
        << error;
    std::string name;
    EXPECT_EQ(key.EnumSubKey(0, name), RegResult::NoMoreItems);
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software", RegView::Default, key),
              RegResult::NotFound);
    // Reading must leave the disk alone: neither open may create the folder or an empty hive.
    EXPECT_FALSE(std::filesystem::exists(root.Root() / "registry"));
}

TEST(Registry, CreateAddsMissingKeysAndPersistsThem) {
    testsupport::TempSystemRoot root;
    RegKey key;
    std::string error;
    // Neither Printers nor DevModes2 exists yet, so Create has to make both levels. The file is
    // checked before any value is set, so Create itself must save.
    ASSERT_EQ(
        RegKey::Create(RegRoot::CurrentUser, "Printers\\DevModes2", RegView::Default, key, &error),
        RegResult::Ok)
        << error;
    EXPECT_TRUE(key.IsWritable());
    const std::filesystem::path hive = root.ConfigHome() / "lumetta-sendora" / "user.reg";
    ASSERT_TRUE(std::filesystem::exists(hive));
    struct stat info {};
    ASSERT_EQ(::stat(hive.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's hive is private";

    RegKey again;
    // Create on a key that exists opens it. The other case must neither rename it nor add a second
    // key, which the path and the subkey list confirm.
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "printers\\devmodes2", RegView::Default, again),
              RegResult::Ok);
    EXPECT_EQ(again.Path(), "Printers\\DevModes2");
    RegKey printers;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Printers", RegView::Default, printers),
              RegResult::Ok);
    EXPECT_EQ(SubKeys(printers), std::vector<std::string>{"DevModes2"});

    // The C++ literal stands for two backslashes in a row, which leave an empty name between A and
    // B. A leading backslash does the same before the first name.
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, "A\\\\B", RegView::Default, key),
              RegResult::InvalidArgument);
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "\\A", RegView::Default, key),
              RegResult::InvalidArgument);
}

TEST(Registry, WritesThroughStaleHandlesKeepEachOthersChanges) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(
        testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"K\"=\"v\"\n"));
    // The handle for A is made before B exists, so a write that saved the handle's own old tree
    // would drop B. Each write has to be applied to the hive as it is on disk.
    RegKey first;
    RegKey second;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\A", RegView::Default, first),
              RegResult::Ok);
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\B", RegView::Default, second),
              RegResult::Ok);
    ASSERT_EQ(first.SetDword("One", 1), RegResult::Ok);
    // This handle was opened before "One" was set, so it is stale in the other direction.
    ASSERT_EQ(second.SetDword("Two", 2), RegResult::Ok);
    // Setting a value again replaces its type as well: "One" goes from a number to a string.
    ASSERT_EQ(first.SetString("One", "replaced"), RegResult::Ok);

    RegKey software;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, software),
              RegResult::Ok);
    // Kept comes from the file and leads; new keys follow in the order they were created.
    EXPECT_EQ(SubKeys(software), (std::vector<std::string>{"Kept", "A", "B"}));
    RegKey a;
    RegKey b;
    std::string text;
    std::uint32_t number = 0;
    ASSERT_EQ(software.OpenSubKey("a", a), RegResult::Ok);
    ASSERT_EQ(software.OpenSubKey("b", b), RegResult::Ok);
    EXPECT_EQ(a.QueryString("one", text), RegResult::Ok);
    EXPECT_EQ(text, "replaced");
    EXPECT_EQ(b.QueryDword("Two", number), RegResult::Ok);
    EXPECT_EQ(number, 2u);

    // Only the hive itself is left in the folder: no temporary files.
    std::vector<std::string> files;
    // directory_iterator gives no fixed order, which does not matter here because a single entry
    // is expected.
    for (const auto& entry : std::filesystem::directory_iterator(root.Root() / "registry")) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"machine.reg"});
}

TEST(Registry, OpenTakesASnapshotAndReadOnlyHandlesRefuseWrites) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"V\"=dword:1\n"));
    RegKey reader;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, reader),
              RegResult::Ok);
    // Open hands out read-only handles and Create writable ones, even for a key that already
    // exists, as the writer below shows.
    EXPECT_FALSE(reader.IsWritable());
    EXPECT_EQ(reader.SetDword("V", 2), RegResult::AccessDenied);
    EXPECT_EQ(reader.DeleteValue("V"), RegResult::AccessDenied);

    RegKey writer;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, writer),
              RegResult::Ok);
    ASSERT_EQ(writer.SetDword("V", 3), RegResult::Ok);
    std::uint32_t number = 0;
    // The reader was opened before the write and keeps answering 1, while the writer sees its own
    // change at once. Code that needs current values must open the key again.
    EXPECT_EQ(reader.QueryDword("V", number), RegResult::Ok);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(writer.QueryDword("V", number), RegResult::Ok);
    EXPECT_EQ(number, 3u);

    // The name is matched without case here too. Deleting a value that is already gone is reported
    // as NotFound, not passed over as success.
    ASSERT_EQ(writer.DeleteValue("v"), RegResult::Ok);
    EXPECT_EQ(writer.DeleteValue("v"), RegResult::NotFound);
    RegKey fresh;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, fresh),
              RegResult::Ok);
    EXPECT_EQ(fresh.QueryDword("V", number), RegResult::NotFound);

    // A key that was never opened gives InvalidArgument, which sets it apart from a missing value
    // (NotFound) and a read-only handle (AccessDenied).
    RegKey closed;
    EXPECT_EQ(closed.QueryDword("V", number), RegResult::InvalidArgument);
    EXPECT_EQ(closed.SetDword("V", 1), RegResult::InvalidArgument);
}

TEST(Registry, SixtyFourBitViewReadsItsOwnHive) {
    testsupport::TempSystemRoot root;
    // Each machine hive holds a key the other lacks, so every lookup tells which file answered it.
    root.WriteMachineHive(testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Only32]\n"));
    root.WriteMachine64Hive(testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Only64]\n"));
    root.WriteUserHive(testsupport::HiveText("[HKEY_CURRENT_USER\\Software\\User]\n"));
    EXPECT_FALSE(platform::IsWow64()) << "a native program sees the default view";
    RegKey key;
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Only32", RegView::Default, key),
              RegResult::Ok);
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Only64", RegView::Default, key),
              RegResult::NotFound);
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Only64", RegView::View64, key),
              RegResult::Ok);
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Only32", RegView::View64, key),
              RegResult::NotFound);
    // The view splits just the machine hive in this test: the user's key is found through the
    // 64-bit view as well.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\User", RegView::View64, key),
              RegResult::Ok);

    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\Only64", RegView::View64, key),
              RegResult::Ok);
    ASSERT_EQ(key.SetDword("Written", 64), RegResult::Ok);
    // The whole text is compared, so even a rewrite that only changed the layout of the default
    // view's hive would fail.
    EXPECT_EQ(root.ReadFile("registry/machine.reg"),
              testsupport::HiveText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Only32]\n"));
    // 64 is 0x40, and numbers are stored as eight hexadecimal digits.
    EXPECT_NE(root.ReadFile("registry/machine64.reg").find("\"Written\"=dword:00000040"),
              std::string::npos);
}

}  // namespace
