// Drop-in fragments of the machine hive (<root>/registry/machine.d/*.reg): what driver
// packages bring, read after machine.reg, later files winning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/system_root.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;
namespace fs = std::filesystem;

// Driver writes sections under this path and InfoDll looks them up under it, so a test names just
// the last key. The doubled backslashes are C++ escapes; the hive text holds single ones.
constexpr char kDrivers[] = "SOFTWARE\\Velmora Industries, Ltd.\\Lumetta\\Driver\\3.0";

// Opens the key afresh on each call, so tests can change fragments between calls and see the
// result. A missing key and a key without the value both give "(none)".
std::string InfoDll(const std::string& driver, RegView view = RegView::Default) {
    RegKey key;
    std::string text;
    if (RegKey::Open(RegRoot::LocalMachine, std::string(kDrivers) + "\\" + driver, view, key) !=
            RegResult::Ok ||
        key.QueryString("Info Dll", text) != RegResult::Ok) {
        return "(none)";
    }
    return text;
}

// The lines registering one driver; testsupport::HiveText makes a file of them.
std::string Driver(const std::string& driver, const std::string& dll) {
    return "[HKEY_LOCAL_MACHINE\\" + std::string(kDrivers) + "\\" + driver + "]\n\"Info Dll\"=\"" +
           dll + "\"\n";
}

std::string Fragment(const std::string& driver, const std::string& dll) {
    return testsupport::HiveText(Driver(driver, dll));
}

TEST(RegistryFragments, FragmentsApplyAfterTheHiveInNameOrder) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(
        testsupport::HiveText(Driver("Velmora LS-820", "BASE.so") + Driver("Old", "OLD.so")));
    root.WriteFile("registry/machine.d/20-late.reg", Fragment("Velmora LS-820", "LATE.so"));
    root.WriteFile("registry/machine.d/10-early.reg",
                   testsupport::HiveText(Driver("Velmora LS-820", "EARLY.so") +
                                         Driver("Velmora LS-1100", "NEW.so")));
    // A fragment may only add: one that deletes another's key is left out whole.
    root.WriteFile("registry/machine.d/12-deletes.reg",
                   testsupport::HiveText(Driver("Velmora LS-1100", "DELETER.so") +
                                         "[-HKEY_LOCAL_MACHINE\\" + kDrivers + "\\Old]\n"));
    root.WriteFile("registry/machine.d/15-broken.reg",
                   Fragment("Velmora LS-1100", "BROKEN.so") + "not a line of a hive\n");
    root.WriteFile("registry/machine.d/30-note.txt", Fragment("Velmora LS-820", "NOT.so"));

    EXPECT_EQ(InfoDll("Velmora LS-820"), "LATE.so");
    EXPECT_EQ(InfoDll("Velmora LS-1100"), "NEW.so");  // the broken fragment left out whole
    EXPECT_EQ(InfoDll("Old"), "OLD.so");
    EXPECT_EQ(InfoDll("Velmora LS-1100", RegView::View64), "(none)");  // the default view only

    // Enumeration sees the merged tree.
    RegKey drivers;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kDrivers, RegView::Default, drivers),
              RegResult::Ok);
    std::string name;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; drivers.EnumSubKey(i, name, 144) == RegResult::Ok; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Velmora LS-820", "Old", "Velmora LS-1100"}));

    // Removing a package, or changing one, is seen by the next open.
    std::filesystem::remove(root.Root() / "registry/machine.d/20-late.reg");
    EXPECT_EQ(InfoDll("Velmora LS-820"), "EARLY.so");
    root.WriteFile("registry/machine.d/10-early.reg", Fragment("Velmora LS-820", "EARLY2.so"));
    EXPECT_EQ(InfoDll("Velmora LS-820"), "EARLY2.so");
    EXPECT_EQ(InfoDll("Velmora LS-1100"), "(none)");
}

TEST(RegistryFragments, WritesGoToTheHiveAndNeverIntoAPackagesFile) {
    testsupport::TempSystemRoot root;
    // No machine.reg is written here; the package's fragment is all there is before Create.
    root.WriteFile("registry/machine.d/10-pkg.reg", Fragment("Velmora LS-820", "PKG.so"));
    const std::string before = root.ReadFile("registry/machine.d/10-pkg.reg");
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, std::string(kDrivers) + "\\Local",
                             RegView::Default, key),
              RegResult::Ok);
    ASSERT_EQ(key.SetString("Info Dll", "LOCAL.so"), RegResult::Ok);
    EXPECT_EQ(root.ReadFile("registry/machine.d/10-pkg.reg"), before);
    // Saving the merged tree would copy PKG.so into machine.reg, where it would outlive the
    // package's removal.
    EXPECT_EQ(root.ReadFile("registry/machine.reg").find("PKG.so"), std::string::npos);
    EXPECT_EQ(InfoDll("Local"), "LOCAL.so");
    EXPECT_EQ(InfoDll("Velmora LS-820"), "PKG.so");
}

// Who may have written a machine hive file for it to count; the rest is left out, named with
// why, and the files that count still apply.
TEST(RegistryFragments, OnlyFilesOfTheAdministratorCount) {
    struct Case {
        const char* what;
        uid_t fileOwner;  // 0 root, 1 the system root's owner, 2 another user
        mode_t fileMode;
        bool link;  // the fragment is a link to a good file outside the system root
        mode_t folderMode;
        bool hiveWorldWritable;  // machine.reg itself
        const char* refusal;     // nullptr: the fragment applies
    };
    const Case cases[] = {
        {"root's fragment", 0, 0644, false, 0755, false, nullptr},
        {"the system root owner's fragment", 1, 0600, false, 0755, false, nullptr},
        {"another user's fragment", 2, 0644, false, 0755, false, "owned by user 4343"},
        {"world-writable fragment", 0, 0666, false, 0755, false, "writable by others"},
        {"group-writable fragment", 0, 0664, false, 0755, false, "writable by its group"},
        {"link to a file outside the root", 0, 0644, true, 0755, false, "symbolic link"},
        {"world-writable machine.d", 0, 0644, false, 0777, false, "writable by others"},
        {"world-writable machine.reg", 0, 0644, false, 0755, true, nullptr},
    };
    const bool asRoot = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!asRoot && c.fileOwner != 1) continue;  // only root hands files to others
        testsupport::TempSystemRoot root;
        const uid_t rootOwner = asRoot ? 4242 : ::geteuid();
        const uid_t owners[] = {0, rootOwner, 4343};
        ASSERT_EQ(::chown(root.Root().c_str(), rootOwner, static_cast<gid_t>(-1)), 0);
        root.WriteMachineHive(testsupport::HiveText(Driver("Velmora LS-820", "BASE.so")));
        const fs::path folder = root.Root() / "registry/machine.d";
        const fs::path fragment = folder / "10-pkg.reg";
        const fs::path outside = root.Home() / "pkg.reg";
        root.WriteFile(outside, Fragment("Velmora LS-1100", "PKG.so"));
        if (c.link) {
            fs::create_directories(folder);
            fs::create_symlink(outside, fragment);
        } else {
            root.WriteFile(fragment, Fragment("Velmora LS-1100", "PKG.so"));
            ASSERT_EQ(::chown(fragment.c_str(), owners[c.fileOwner], static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chmod(fragment.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.hiveWorldWritable) {
            ASSERT_EQ(::chmod(platform::MachineHivePath().c_str(), 0666), 0);
        }

        EXPECT_EQ(InfoDll("Velmora LS-1100"), c.refusal == nullptr ? "PKG.so" : "(none)");
        EXPECT_EQ(InfoDll("Velmora LS-820"), c.hiveWorldWritable ? "(none)" : "BASE.so");
        const std::vector<std::string> ignored = platform::IgnoredMachineRegistryFiles();
        const std::string refused = c.hiveWorldWritable      ? platform::MachineHivePath().string()
                                    : c.folderMode & S_IWOTH ? folder.string()
                                                             : fragment.string();
        if (c.refusal == nullptr && !c.hiveWorldWritable) {
            EXPECT_TRUE(ignored.empty()) << ignored.front();
        } else {
            ASSERT_EQ(ignored.size(), 1u);
            EXPECT_EQ(ignored[0].rfind(refused + ": ", 0), 0u) << ignored[0];
            EXPECT_NE(ignored[0].find(c.refusal ? c.refusal : "writable by others"),
                      std::string::npos)
                << ignored[0];
        }
    }
}

// A fragment that would break a hive limit only together with the files before it is left
// out whole, as is one that deletes: nothing of it reaches the tree.
TEST(RegistryFragments, AFragmentAppliesWholeOrNotAtAll) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kDrivers) + "\\Busy]\n";
    auto values = [](int from, int count) {
        std::string lines;
        for (int i = from; i < from + count; ++i) {
            lines += "\"v" + std::to_string(i) + "\"=dword:1\n";
        }
        return lines;
    };
    auto keys = [](int count) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(i) + "]\n";
        return lines;
    };
    struct Case {
        const char* what;
        std::string hive;
        std::string fragment;          // 20-second.reg; 10-first.reg adds one driver
        const char* refusal;           // nullptr: it applies
        std::uint32_t busyValues = 0;  // what the Busy key holds after a refusal
    };
    const Case cases[] = {
        {"values up to the limit", key + values(0, 1000), key + values(1000, 24), nullptr},
        {"values past the limit", key + values(0, 1000), key + values(1000, 25),
         "more than 1024 values", 1000},
        // The same names again are no new values.
        {"values set again", key + values(0, 1024), key + values(0, 1024), nullptr},
        // The first fragment adds six keys (the driver path and its driver), the second two.
        {"keys up to the limit", keys(65536 - 8), key, nullptr},
        {"keys past the limit", keys(65536 - 7), key, "more than 65536 keys"},
        {"deletes a value", key + values(0, 1), key + "\"v0\"=-\n", "deletes a value", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempSystemRoot root;
        root.WriteMachineHive(testsupport::HiveText(c.hive));
        root.WriteFile("registry/machine.d/10-first.reg", Fragment("First", "FIRST.so"));
        root.WriteFile("registry/machine.d/20-second.reg",
                       testsupport::HiveText(c.fragment + Driver("Second", "SECOND.so")));
        EXPECT_EQ(InfoDll("First"), "FIRST.so");
        EXPECT_EQ(InfoDll("Second"), c.refusal == nullptr ? "SECOND.so" : "(none)");
        const std::vector<std::string> ignored = platform::IgnoredMachineRegistryFiles();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(ignored.empty()) << ignored.front();
            continue;
        }
        ASSERT_EQ(ignored.size(), 1u);
        EXPECT_NE(ignored[0].find("20-second.reg"), std::string::npos) << ignored[0];
        EXPECT_NE(ignored[0].find(c.refusal), std::string::npos) << ignored[0];
        if (c.busyValues == 0) continue;
        RegKey busy;
        ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, std::string(kDrivers) + "\\Busy",
                               RegView::Default, busy),
                  RegResult::Ok);
        std::string name;
        std::uint32_t count = 0;
        while (busy.EnumValue(count, name) == RegResult::Ok) ++count;
        EXPECT_EQ(count, c.busyValues);
    }
}

// A machine hive someone else could have written is neither read nor written.
TEST(RegistryFragments, AnUntrustedMachineHiveIsNotWritten) {
    testsupport::TempSystemRoot root;
    root.WriteMachineHive(testsupport::HiveText(Driver("Velmora LS-820", "BASE.so")));
    ASSERT_EQ(::chmod(platform::MachineHivePath().c_str(), 0646), 0);
    const std::string before = root.ReadFile("registry/machine.reg");
    RegKey key;
    std::string error;
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, std::string(kDrivers) + "\\Local",
                             RegView::Default, key, &error),
              RegResult::AccessDenied);
    EXPECT_NE(error.find("machine.reg: is writable by others"), std::string::npos) << error;
    EXPECT_EQ(root.ReadFile("registry/machine.reg"), before);

    // A link in its place, even one that leads nowhere, is left out and named.
    fs::remove(platform::MachineHivePath());
    fs::create_symlink(root.Root() / "elsewhere.reg", platform::MachineHivePath());
    EXPECT_EQ(InfoDll("Velmora LS-820"), "(none)");
    const std::vector<std::string> ignored = platform::IgnoredMachineRegistryFiles();
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0], platform::MachineHivePath().string() + ": is a symbolic link");
}

}  // namespace
