/*
 * Sorts the members of a zip package by what can be done with them, writing nothing to disk.
 * ListPackageMembers opens the package and walks its entries by index; the name alone settles
 * folders, nested members and other extensions. For the rest ReadMember fetches the leading bytes
 * and ClassifyHeader turns them into the verdict. A package that cannot be opened ends the listing
 * with a status, while a member whose data is damaged is only marked and the walk goes on.
 */
#include "sendora/package/package_members.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/unique_fd.h"
#include "sendora/package/file_names.h"
#include "sendora/package/safe_entry_name.h"
#include "sendora/package/zip_fd_source.h"
#include "sendora/printfile/vx3_file.h"

namespace sendora {
namespace {

// zip_discard drops the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The header as the job reads it once unpacked, or why the job would skip or refuse it.
void ClassifyHeader(PackageMember& member, std::span<const std::uint8_t> leading) {
    bool holds = true;
    // On failure headerRead stays false although the reason quotes a length from member.header, so
    // the flag, not the header, tells whether the fields count as read.
    if (ParseVx3Header(leading, member.size, member.header, holds) != Vx3Status::Ok) {
        member.use = MemberUse::BadHeader;
        member.reason =
            "header length " + std::to_string(member.header.headerLength()) + " outside 64..128";
        return;
    }
    // Set before the sendability check, so a member refused below still has its header fields
    // marked as read.
    member.headerRead = true;
    switch (CheckSendable(member.header, holds)) {
        case Vx3Sendability::Sendable:
            member.use = MemberUse::PrinterFile;
            return;
        case Vx3Sendability::NoData:
            member.use = MemberUse::BadHeader;
            member.reason = "the header announces no data; Sendora refuses it when it is sent";
            return;
        case Vx3Sendability::DataPastEnd:
            member.use = MemberUse::BadHeader;
            // The min keeps the unsigned subtraction from wrapping: a 100-byte member with a
            // 128-byte header length gives 100 - 100 = 0, not a huge number.
            member.reason =
                "the header announces " + std::to_string(member.header.dataLength()) +
                " data bytes, the member holds " +
                std::to_string(member.size -
                               std::min<std::uint64_t>(member.size, member.header.headerLength())) +
                "; Sendora refuses it when it is sent";
            return;
    }
}

// Reads up to 128 leading bytes into `leading` and, with `toEnd`, the rest, so libzip checks
// the size and checksum. False when the member cannot be read or fails its checksum.
bool ReadMember(zip_t* archive, zip_uint64_t index, bool toEnd,
                std::array<std::uint8_t, tagLmTrFileHeader::kRecordSize>& leading,
                std::size_t& leadingSize) {
    // Counts the bytes really fetched, also when the read fails later, so the caller can tell a
    // lost header from damage further on.
    leadingSize = 0;
    const Entry file(zip_fopen_index(archive, index, 0));
    if (!file) return false;
    // zip_fread may return less than asked, so the loop goes on until the array is full or the
    // member ends.
    while (leadingSize < leading.size()) {
        const zip_int64_t got =
            zip_fread(file.get(), leading.data() + leadingSize, leading.size() - leadingSize);
        if (got < 0) return false;
        // A member shorter than the array ends here, its end already reached, so `toEnd` has
        // nothing left to read.
        if (got == 0) return true;
        leadingSize += static_cast<std::size_t>(got);
    }
    if (!toEnd) return true;
    // The bytes are thrown away; only the result of reaching the end matters.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
    }
}

}  // namespace

const char* MemberUseName(MemberUse use) {
    switch (use) {
        case MemberUse::PrinterFile:
            return "printerFile";
        case MemberUse::Folder:
            return "folder";
        case MemberUse::InFolder:
            return "inFolder";
        case MemberUse::OtherExtension:
            return "otherExtension";
        case MemberUse::BadHeader:
            return "badHeader";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "unknown";
}

PackageListing ListPackageMembers(const std::string& packagePath, bool checkData) {
    PackageListing listing;
    // Non-blocking open so a FIFO named like a package cannot hang us.
    const platform::UniqueFd fd(
        ::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        listing.status = UnzipStatus::OpenFailed;
        return listing;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = MakeFdSource(fd.Get(), &error);
    zip_t* opened = source != nullptr
                        ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                        : nullptr;
    zip_error_fini(&error);
    if (opened == nullptr) {
        // zip_open_from_source takes over the source only when it succeeds; after a failure it
        // still belongs to this function.
        if (source != nullptr) zip_source_free(source);
        listing.status = UnzipStatus::NotAnArchive;
        return listing;
    }
    // Declared after `fd`, so it is destroyed first and the descriptor stays open for as long as
    // the archive may read through it.
    const std::unique_ptr<zip_t, ArchiveCloser> archive(opened);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The count is tested for being positive before the cast, as -1 would turn into the largest
    // unsigned value. An empty archive gives status Ok and no members.
    for (zip_uint64_t index = 0; count > 0 && index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            listing.status = UnzipStatus::NotAnArchive;
            return listing;
        }
        PackageMember member;
        member.name = stat.name;
        member.unpackedAs = MakeSafeEntryName(stat.name);
        // libzip flags which fields it filled in; one without its flag is listed as 0.
        member.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        member.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? stat.comp_size : 0;
        member.crc = (stat.valid & ZIP_STAT_CRC) != 0 ? stat.crc : 0;
        member.method = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 ? stat.comp_method : 0;
        member.deflated = member.method == ZIP_CM_DEFLATE;

        // Judged on the stored name, with either slash, by the same test the unpacking uses to
        // plan its entries.
        const bool isFolder =
            !member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\');
        // The job lists only what lies directly in the folder it unpacked to.
        const bool topLevel = member.unpackedAs.find('/') == std::string::npos;
        const bool vx3 = HasExtension(member.unpackedAs, "vx3");
        std::array<std::uint8_t, tagLmTrFileHeader::kRecordSize> leading{};
        std::size_t leadingSize = 0;
        const bool wantHeader = !isFolder && topLevel && vx3;
        bool readable = true;
        // Without `checkData` only candidates for printer files are opened, and just for their
        // header. With it every non-folder member is read, even one that will not be used, so
        // checksumHolds speaks for it too.
        if (!isFolder && (checkData || wantHeader)) {
            readable = ReadMember(archive.get(), index, checkData, leading, leadingSize);
            if (checkData) member.checksumHolds = readable;
        }
        // The order decides which reason is given: "a/b.vx3" is reported as inside a folder
        // although its extension fits, and "notes.txt" by its extension.
        if (isFolder) {
            member.use = MemberUse::Folder;
            member.reason = "a folder";
        } else if (!topLevel) {
            member.use = MemberUse::InFolder;
            member.reason = "inside a folder of the package; only top-level members are used";
        } else if (!vx3) {
            member.use = MemberUse::OtherExtension;
            // Only a header cut short counts as unreadable. A 5000-byte member that fails its
            // checksum at the end has leadingSize 128, not below min(5000, 128), so it is still
            // classified by its header and the damage shows in checksumHolds alone.
            member.reason = "its extension is not VX3";
        } else if (!readable &&
                   leadingSize < std::min<std::uint64_t>(member.size, leading.size())) {
            member.use = MemberUse::BadHeader;
            member.reason = "its header cannot be read from the package";
        } else {
            // The span covers only the bytes fetched, so the array's zero filling is never taken
            // for header data.
            ClassifyHeader(member, {leading.data(), leadingSize});
        }
        listing.members.push_back(std::move(member));
    }
    return listing;
}

}  // namespace sendora
