// What each member of a package is to Sendora, read from the archive: the names the unpacking
// makes of them, the job's extension rule, and the header rules of the job and the sender.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_builder.h"
#include "sendora/package/package_members.h"

namespace {

using packagetest::BuildZip;
using packagetest::PrinterFile;
using packagetest::ScratchDir;
using packagetest::ZipEntry;
using sendora::MemberUse;

TEST(PackageMembers, EachMemberIsClassifiedAsTheUnpackingAndTheJobSeeIt) {
    ScratchDir dir;
    // An 80-byte header plus 500 data bytes, 580 in all; the cases below that should pass the
    // header rules, or fail only by name or place, share it.
    const std::string good = PrinterFile(80, 0x1234, 3, std::string(500, 'a'));
    std::string pastEnd = PrinterFile(64, 0x1234, 0, std::string(100, 'b'));
    // The header still announces 100 data bytes while 99 are left, so the file ends one byte
    // before the announced end.
    pastEnd.resize(pastEnd.size() - 1);
    struct Case {
        ZipEntry entry;
        MemberUse use;
        const char* reason;  // a part of it
    };
    // Names must differ, since BuildZip replaces an earlier file of the same name and the member
    // count would no longer fit. The order matters too: the checks after the loop pick members 0,
    // 1, 2 and 8 by position.
    const std::vector<Case> cases = {
        {{"Layout.VX3", good}, MemberUse::PrinterFile, ""},
        {{"ship.vx3", good, ZipEntry::Kind::File, 0, true}, MemberUse::PrinterFile, ""},
        {{"../Up.vx3", good}, MemberUse::PrinterFile, ""},  // unpacked as Up.vx3
        {{"files/", "", ZipEntry::Kind::Folder}, MemberUse::Folder, "folder"},
        {{"files/A.VX3", good}, MemberUse::InFolder, "inside a folder"},
        {{"dir\\B.VX3", good}, MemberUse::InFolder, "inside a folder"},
        {{"T820.bin", good}, MemberUse::OtherExtension, "not VX3"},
        {{"Plan.vx3old", good}, MemberUse::OtherExtension, "not VX3"},
        {{"Long.VX3", PrinterFile(129, 0x1234, 0, "x")}, MemberUse::BadHeader, "129 outside"},
        {{"Short.VX3", good.substr(0, 10)}, MemberUse::BadHeader, "no data"},
        {{"PastEnd.VX3", pastEnd}, MemberUse::BadHeader, "announces 100 data bytes"},
    };
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    const std::string package = dir / "p.vpk";
    ASSERT_TRUE(BuildZip(package, entries));

    // Classification must not depend on whether the data is checked, and as the archive is intact,
    // checksumHolds is expected either way.
    for (const bool checkData : {false, true}) {
        const sendora::PackageListing listing = sendora::ListPackageMembers(package, checkData);
        ASSERT_EQ(listing.status, sendora::UnzipStatus::Ok);
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(listing.members.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const sendora::PackageMember& m = listing.members[i];
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.name, cases[i].entry.name);
            EXPECT_EQ(m.use, cases[i].use);
            // An empty expected reason is found in any text, so this line proves nothing for
            // printer files; the next one demands that their reason is really empty, and that
            // every other use has one.
            EXPECT_NE(m.reason.find(cases[i].reason), std::string::npos) << m.reason;
            EXPECT_EQ(m.reason.empty(), m.use == MemberUse::PrinterFile);
            EXPECT_TRUE(m.checksumHolds);
        }
    }
    const sendora::PackageListing listing = sendora::ListPackageMembers(package, false);
    // Member 0 is Layout.VX3, so these values are the arguments given to PrinterFile for `good`:
    // 0x1234, kind 3, length 80 and 500 data bytes.
    const sendora::PackageMember& layout = listing.members[0];
    EXPECT_TRUE(layout.headerRead);
    EXPECT_EQ(layout.header.modelId(), 0x1234);
    EXPECT_EQ(layout.header.fileKind(), 3);
    EXPECT_EQ(layout.header.headerLength(), 80);
    EXPECT_EQ(layout.header.dataLength(), 500u);
    EXPECT_TRUE(layout.deflated);
    EXPECT_FALSE(listing.members[1].deflated);  // stored
    EXPECT_EQ(listing.members[2].unpackedAs, "Up.vx3");
    EXPECT_FALSE(listing.members[8].headerRead);  // a length outside 64..128 gives no fields
}

TEST(PackageMembers, WhatIsNoArchiveSaysSo) {
    ScratchDir dir;
    // The text opens with the four signature bytes of a zip entry but has no central directory, so
    // a check of the first bytes alone would wrongly accept it.
    packagetest::WriteFile(dir / "text.vpk", "PK\x03\x04 no archive");
    EXPECT_EQ(sendora::ListPackageMembers(dir / "text.vpk", true).status,
              sendora::UnzipStatus::NotAnArchive);
    // Nothing creates missing.vpk in the fresh folder, so the failure is in opening, which is kept
    // apart from a file that opens but is no archive.
    EXPECT_EQ(sendora::ListPackageMembers(dir / "missing.vpk", true).status,
              sendora::UnzipStatus::OpenFailed);
    EXPECT_EQ(sendora::ListPackageMembers(dir.Path().string(), true).status,
              sendora::UnzipStatus::OpenFailed);  // a folder
}

}  // namespace
