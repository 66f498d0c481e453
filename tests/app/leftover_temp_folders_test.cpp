// Only the folders the package code names are leftovers, and only those no live run holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sendora/app/leftover_temp_folders.h"
#include "sendora/package/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverTempFolders, TheNamePatternIsTheOneThePackageCodeMakes) {
    for (const double date : {0.0, 46000.75, 2958465.999988}) {
        for (const int random : {0, 41, 2147483647}) {
            const std::string name = sendora::FormatTempFolderName(date, random);
            EXPECT_TRUE(sendora::IsTempFolderName(name)) << name;
        }
    }
    // Near misses: missing or too short fractions, lower case, a minus sign, a trailing letter or
    // path, a leading letter, and no digits before the point.
    for (const char* other : {"VPK", "VPK46000", "VPK46000.", "VPK46000.75", "VPK46000.750000",
                              "vpk46000.7500001", "VPK-1.0000001", "VPK46000.750000x",
                              "VPK46000.7500001/..", "XVPK46000.7500001", "VPK.0000001"}) {
        EXPECT_FALSE(sendora::IsTempFolderName(other)) << other;
    }
}

// Another run's sweep (another TMPDIR-less environment, a copy under another name) must not
// take a folder a live run unpacks into; what a killed run left goes.
TEST(LeftoverTempFolders, TheSweepLeavesALiveRunsFolderAndRemovesADeadOne) {
    const fs::path base =
        fs::temp_directory_path() / ("sendora-sweep-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const sendora::TempFolder live = sendora::MakeTempFolder(base.string(), 46000.75, 41);
    ASSERT_FALSE(live.Empty());
    std::ofstream(fs::path(live.Path()) / "Ship.VX3") << "being sent";
    const fs::path dead = base / "VPK46000.50000042";  // its run was killed: nobody holds it
    fs::create_directories(dead / "sub");
    std::ofstream(dead / "sub" / "Old.VX3") << "left behind";
    const fs::path outside = base / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, base / "VPK46000.25000043");

    EXPECT_EQ(sendora::RemoveLeftoverTempFolders(base.string()), 1);
    EXPECT_TRUE(fs::exists(fs::path(live.Path()) / "Ship.VX3"));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::is_symlink(base / "VPK46000.25000043"));
    EXPECT_TRUE(fs::is_directory(outside));
    fs::remove_all(base);
}

}  // namespace
