// Drop-in fragments of the machine hive (<root>/registry/machine.d/*.reg): what driver
// packages bring, read after machine.reg, later files winning.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;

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
    // Written before 10-early.reg on purpose: creation order and name order disagree, so LATE.so
    // can win only if names decide.
    root.WriteFile("registry/machine.d/20-late.reg", Fragment("Velmora LS-820", "LATE.so"));
    // One fragment does three things: it overrides BASE.so from machine.reg, adds a driver, and
    // with "[-" deletes a key that machine.reg defined.
    root.WriteFile("registry/machine.d/10-early.reg",
                   testsupport::HiveText(Driver("Velmora LS-820", "EARLY.so") +
                                         Driver("Velmora LS-1100", "NEW.so") +
                                         "[-HKEY_LOCAL_MACHINE\\" + kDrivers + "\\Old]\n"));
    // The first section is well formed and 15 sorts after 10, so applying the file up to its bad
    // line would give BROKEN.so instead of NEW.so.
    root.WriteFile("registry/machine.d/15-broken.reg",
                   Fragment("Velmora LS-1100", "BROKEN.so") + "not a line of a hive\n");
    // This name sorts last, so NOT.so would beat LATE.so if files without the .reg ending were
    // read.
    root.WriteFile("registry/machine.d/30-note.txt", Fragment("Velmora LS-820", "NOT.so"));

    EXPECT_EQ(InfoDll("Velmora LS-820"), "LATE.so");
    EXPECT_EQ(InfoDll("Velmora LS-1100"), "NEW.so");  // the broken fragment left out whole
    EXPECT_EQ(InfoDll("Old"), "(none)");
    EXPECT_EQ(InfoDll("Velmora LS-1100", RegView::View64), "(none)");  // the default view only

    // Enumeration sees the merged tree.
    RegKey drivers;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kDrivers, RegView::Default, drivers),
              RegResult::Ok);
    std::string name;
    std::vector<std::string> names;
    // Any result but Ok ends the loop, so a name too long for the limit of 144 would cut the list
    // short.
    for (std::uint32_t i = 0; drivers.EnumSubKey(i, name, 144) == RegResult::Ok; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Velmora LS-820", "Velmora LS-1100"}));

    // Removing a package, or changing one, is seen by the next open.
    std::filesystem::remove(root.Root() / "registry/machine.d/20-late.reg");
    EXPECT_EQ(InfoDll("Velmora LS-820"), "EARLY.so");
    // Replaces the whole file, so its LS-1100 section goes too. 15-broken.reg still names that
    // driver, and the "(none)" below shows it stays left out.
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

}  // namespace
