// Only the folders the package code names are leftovers.
#include <gtest/gtest.h>

#include <string>

#include "sendora/app/leftover_temp_folders.h"
#include "sendora/package/temp_folder.h"

namespace {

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

}  // namespace
