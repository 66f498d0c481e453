// lumetta-vpk create: printer files into a package Sendora sends, the same bytes every time.
#include <zip.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "sendora/package/file_names.h"
#include "sendora/package/safe_entry_name.h"
#include "sendora/printfile/vx3_file.h"

namespace vpktool {
namespace {

using sendora::CVx3File;
using sendora::Vx3Status;

// Every member gets this time (1980-01-01 00:00, the first a zip can hold), so the output
// depends on nothing but the files.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// Midnight is zero in all the packed bit fields. The date above works out to 33: year 0 counted
// from 1980, month 1 shifted up by 5 bits (32), plus day 1.
constexpr zip_uint16_t kDosTime = 0;
// A plain file readable by all, whatever the input's mode was.
constexpr zip_uint32_t kUnixMode = 0100644;

// Lets every early return in CreatePackage drop the open archive without writing it. zip_discard
// frees the handle and throws the pending changes away, where zip_close would commit them.
struct ArchiveDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

void Complain(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "lumetta-vpk: %s: %s\n", file.c_str(), reason.c_str());
}

// The file's bytes when it is a printer file Sendora sends as it is; otherwise why not.
bool ReadPrinterFile(const std::string& path, std::string& bytes, std::string& why, int& status) {
    // `status` starts as bad input, and only the cases about opening or reading change it, so the
    // format checks below need to set nothing but `why`.
    CVx3File file(path);
    status = kExitBadInput;
    switch (file.Status()) {
        case Vx3Status::Ok:
            break;
        case Vx3Status::OpenFailed:
        case Vx3Status::ReadFailed:
            status = kExitNoInput;
            why = "cannot be read";
            return false;
        case Vx3Status::NotAFile:
            status = kExitNoInput;
            why = "not a regular file";
            return false;
        case Vx3Status::BadHeaderLength:
            why = "header length " + std::to_string(file.Header().headerLength()) +
                  " is outside 64..128";
            return false;
    }
    const sendora::tagLmTrFileHeader& header = file.Header();
    // A length that cannot be told counts as 0 and so ends in the "shorter than its header length"
    // refusal.
    const std::uint64_t size = file.GetLength().value_or(0);
    // The subtraction is capped because the sizes are unsigned: a 50-byte file with a header
    // length of 64 gives 0 here, not a huge number. That case is then refused by the next check.
    const std::uint64_t after = size - std::min<std::uint64_t>(size, header.headerLength());
    if (size < header.headerLength()) {
        why = "shorter (" + std::to_string(size) + " bytes) than its header length " +
              std::to_string(header.headerLength());
        return false;
    }
    // Taken as a signed 32-bit number, an announced length of 0x80000000 turns negative and is
    // refused, as is 0. Any other must match exactly: a 1064-byte file with a header of 64 has to
    // announce 1000.
    const auto announced = static_cast<std::int32_t>(header.dataLength());
    if (announced < 1 || static_cast<std::uint64_t>(announced) != after) {
        why = "the header announces " + std::to_string(header.dataLength()) +
              " data bytes, the file holds " + std::to_string(after) + " after its header";
        return false;
    }
    bytes.resize(size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One Read may bring less than was asked for, so the loop goes on from `done`. Getting 0
        // bytes before the end, as when the file has shrunk meanwhile, counts as a failure;
        // otherwise the loop would never finish.
        const std::optional<std::size_t> got =
            file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done});
        if (!got || *got == 0) {
            status = kExitNoInput;
            why = "cannot be read";
            return false;
        }
        done += *got;
    }
    return true;
}

// The member name of `path`: its base name, which must stay a top-level VX3 member.
bool MemberName(const std::string& path, std::string& name, std::string& why) {
    // "out/A.VX3" gives "A.VX3"; a path without a slash is taken whole.
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!sendora::HasExtension(name, "vx3")) {
        why = "its name does not end in .VX3, so Sendora would not use it";
        return false;
    }
    // The sanitizer serves as a test here: a name it would change is refused, not renamed, so the
    // member keeps exactly the name of the input file.
    if (sendora::MakeSafeEntryName(name) != name) {
        why = "its name would not unpack to the package's top level";
        return false;
    }
    return true;
}

}  // namespace

// Works in two passes: all inputs are checked and held in memory first, and the output is touched
// only when every one of them passed. Members keep the order of the request.
int CreatePackage(const CreateRequest& request, std::ostream& out) {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::set<std::string> seen;
    int worst = kExitOk;
    for (const std::string& path : request.files) {
        std::string name;
        std::string bytes;
        std::string why;
        int status = kExitBadInput;
        // The name is checked first, so a file with an unusable name is not opened at all, and
        // `status` then keeps its bad-input default.
        if (!MemberName(path, name, why) || !ReadPrinterFile(path, bytes, why, status)) {
            Complain(path, why);
            // The first failure decides the exit status, while the loop goes on so that one run
            // reports every bad file. A missing file followed by a malformed one gives 66.
            if (worst == kExitOk) worst = status;
            continue;
        }
        // Unpacked, the second would overwrite the first.
        if (!seen.insert(name).second) {
            // Only base names are compared, so a/X.VX3 and b/X.VX3 collide.
            Complain(path, "a member named " + name + " is already in the package");
            if (worst == kExitOk) worst = kExitBadInput;
            continue;
        }
        names.push_back(std::move(name));
        contents.push_back(std::move(bytes));
    }
    if (worst != kExitOk) return worst;

    // ZIP_TRUNCATE makes libzip ignore what an existing output holds, so old members do not mix
    // with the new ones. The archive is declared after `contents`, so on an early return it is
    // discarded before the buffers it points into go away.
    int error = 0;
    // libzip writes a temporary file beside the output and renames it over at the end, so a
    // failure leaves no half package behind.
    std::unique_ptr<zip_t, ArchiveDiscarder> archive(
        zip_open(request.output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        Complain(request.output, "cannot be made");
        return kExitCannotWrite;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last argument, 0, leaves the buffer with the caller: libzip keeps a pointer into
        // contents[i], which must stay unchanged until zip_close has read it.
        zip_source_t* source =
            zip_source_buffer(archive.get(), contents[i].data(), contents[i].size(), 0);
        const zip_int64_t index = source != nullptr ? zip_file_add(archive.get(), names[i].c_str(),
                                                                   source, ZIP_FL_ENC_UTF_8)
                                                    : -1;
        if (index < 0) {
            // A successful zip_file_add takes the source over; after a failed one it still belongs
            // to the caller.
            if (source != nullptr) zip_source_free(source);
            Complain(request.output, zip_strerror(archive.get()));
            return kExitCannotWrite;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Level 9 is the strongest deflate; stored members have no level to set. The Unix mode
        // belongs in the upper 16 bits of the external attributes: octal 0100644 is 0x81A4, which
        // becomes 0x81A40000.
        if (zip_set_file_compression(archive.get(), at,
                                     request.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     request.store ? 0 : 9) != 0 ||
            zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX,
                                             kUnixMode << 16) != 0) {
            Complain(request.output, zip_strerror(archive.get()));
            return kExitCannotWrite;
        }
    }
    // The compressing and writing happen here, so a full disk shows up only now. After a failure
    // the handle is still open, and the discarder frees it.
    if (zip_close(archive.get()) != 0) {
        Complain(request.output, zip_strerror(archive.get()));
        return kExitCannotWrite;
    }
    archive.release();  // zip_close freed it
    out << request.output << ": " << names.size()
        << (names.size() == 1 ? " printer file" : " printer files")
        << (request.store ? ", stored\n" : ", deflated\n");
    return kExitOk;
}

}  // namespace vpktool
