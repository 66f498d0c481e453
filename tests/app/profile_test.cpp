/*
 * Checks that the application's settings survive a round trip through a registry-style text file
 * and fall back to empty texts when that file is absent, wrongly typed or unreadable. Each test
 * first creates a TempSystemRoot, which supplies the configuration folder, and then works through
 * a Profile; the stored file is also read back directly or written by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "sendora/app/profile.h"
#include "testsupport/temp_system_root.h"

namespace {

TEST(Profile, LastFilePathRoundTripsUnderTheCompanyKey) {
    testsupport::TempSystemRoot root;
    const sendora::Profile profile = sendora::Profile::ForApplication();
    EXPECT_EQ(profile.KeyPath(), "Software\\Velmora Industries, Ltd.\\Lumetta Sendora");
    EXPECT_EQ(profile.LastFilePath(), "");  // first start: the default

    std::string error;
    // The path contains quotation marks, so it comes back intact only if writing and reading agree
    // on how to escape them.
    ASSERT_TRUE(profile.SetLastFilePath("/home/u/Labels \"new\".vpk", &error)) << error;
    EXPECT_EQ(profile.LastFilePath(), "/home/u/Labels \"new\".vpk");
    ASSERT_TRUE(profile.SetLastFilePath("/home/u/second.vpk", &error)) << error;
    // A newly made Profile sees the second path, so the value is not just held in the object that
    // set it.
    EXPECT_EQ(sendora::Profile::ForApplication().LastFilePath(), "/home/u/second.vpk");

    const std::string hive = root.ReadFile(root.ConfigHome() / "lumetta-sendora" / "user.reg");
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Velmora Industries, Ltd.\\Lumetta "
                        "Sendora\\Path]"),
              std::string::npos)
        << hive;
    EXPECT_NE(hive.find("\"LastFilePath\"=\"/home/u/second.vpk\""), std::string::npos) << hive;
}

TEST(Profile, DefaultPrinterIsReadFromTheSettingsSection) {
    testsupport::TempSystemRoot root;
    const sendora::Profile profile = sendora::Profile::ForApplication();
    EXPECT_EQ(profile.DefaultPrinter(), "");
    root.WriteUserHive(testsupport::HiveText(
        "[HKEY_CURRENT_USER\\Software\\Velmora Industries, Ltd.\\Lumetta Sendora\\Settings]\n"
        "\"DefLmPrn\"=\"LS-820 Office\"\n"
        "[HKEY_CURRENT_USER\\Software\\Velmora Industries, Ltd.\\Lumetta Sendora\\Path]\n"
        "\"LastFilePath\"=dword:00000001\n"));
    // The same object returned an empty name before the file was written, so the value is looked
    // up at each call and not kept from construction.
    EXPECT_EQ(profile.DefaultPrinter(), "LS-820 Office");
    EXPECT_EQ(profile.LastFilePath(), "");  // not text: the default
}

TEST(Profile, AMalformedHiveGivesDefaultsAndIsNotOverwritten) {
    testsupport::TempSystemRoot root;
    root.WriteUserHive("this is not a registry file\n");
    const sendora::Profile profile = sendora::Profile::ForApplication();
    EXPECT_EQ(profile.LastFilePath(), "");
    std::string error;
    // A file that cannot be parsed makes the write fail with a message, and its bytes stay as they
    // were, so a damaged file is not lost to a fresh one.
    EXPECT_FALSE(profile.SetLastFilePath("/x.vpk", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(root.ReadFile(root.ConfigHome() / "lumetta-sendora" / "user.reg"),
              "this is not a registry file\n");
}

}  // namespace
