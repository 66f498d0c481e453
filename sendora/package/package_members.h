// What each member of a package is to Sendora: a printer file it can send, or why not. The
// package tool's inspect and verify and the plan of a transfer classify members with this one
// function, so they always give the same reasons as the unpacking and the job's choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendora/package/package_unzipper.h"
#include "sendora/printfile/lm_tr_file_header.h"

namespace sendora {

enum class MemberUse {
    PrinterFile,     // at the top level, extension VX3 (any case), a header Sendora sends
    Folder,          // a folder entry
    InFolder,        // inside a folder of the archive: unpacked, never used
    OtherExtension,  // at the top level, but its extension is not VX3
    BadHeader,       // a top-level VX3 member whose header Sendora skips or refuses
};

// "printerFile", "folder", "inFolder", "otherExtension", "badHeader": stable names for JSON.
const char* MemberUseName(MemberUse use);

struct PackageMember {
    std::string name;        // as stored in the archive
    std::string unpackedAs;  // the safe relative name it is unpacked to
    MemberUse use = MemberUse::OtherExtension;
    std::string reason;        // why it is not used, for a person; empty for a printer file
    bool deflated = false;     // false: stored (or another method, see method)
    std::uint16_t method = 0;  // the zip compression method
    std::uint64_t size = 0;    // uncompressed, as declared
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    bool headerRead = false;  // the header fields below were read (top-level VX3 members)
    tagLmTrFileHeader header;
    // With a data check: whether reading the member to its end gave the declared size and
    // checksum. Without one: true (not looked at).
    bool checksumHolds = true;
};

struct PackageListing {
    UnzipStatus status = UnzipStatus::Ok;  // NotAnArchive, OpenFailed...: no members then
    std::vector<PackageMember> members;    // in archive order
};

// Lists and classifies every member of the package at `packagePath`. Reads the header of each
// top-level VX3 member from the archive itself (nothing is unpacked). With `checkData`, reads
// every member to its end so that its checksum is checked.
PackageListing ListPackageMembers(const std::string& packagePath, bool checkData);

}  // namespace sendora
