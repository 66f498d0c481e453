#include "sendora/package/package_unzipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"
#include "sendora/package/piece_copy.h"
#include "sendora/package/safe_entry_name.h"
#include "sendora/package/zip_fd_source.h"

namespace sendora {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// One entry of the archive, checked and ready to be written.
struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string safeName;  // relative, '/'-separated, no "..": see MakeSafeEntryName
    bool isFolder = false;
    zip_uint64_t size = 0;  // uncompressed size the archive declares
    // Kept without compression (both sizes alike), with this checksum: its bytes can be read
    // straight from the package at any offset.
    bool stored = false;
    std::uint32_t crc = 0;
};

// Opens the package file `fd` as an archive, read through a source of its own, so several
// archives (one per writer) read the same open file at once. `fd` must outlive the archive.
// `zipError`, when given, gets libzip's error code of a failed open.
UnzipStatus OpenArchiveOn(int fd, int flags, Archive& archive, int* zipError = nullptr) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = MakeFdSource(fd, &error);
    zip_t* opened =
        source != nullptr ? zip_open_from_source(source, flags | ZIP_RDONLY, &error) : nullptr;
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (opened == nullptr) {
        if (source != nullptr) zip_source_free(source);
        if (zipError != nullptr) *zipError = code;
        return code == ZIP_ER_READ || code == ZIP_ER_MEMORY || code == ZIP_ER_OPEN
                   ? UnzipStatus::OpenFailed
                   : UnzipStatus::NotAnArchive;
    }
    archive.reset(opened);
    return UnzipStatus::Ok;
}

// `file` keeps the package open for as long as any archive reads it: a second reader then
// reads the very file the first one opened, not whatever the path names by now.
UnzipStatus OpenArchive(const std::string& packagePath, Archive& archive,
                        platform::UniqueFd& file) {
    // Non-blocking open so a FIFO named like a package cannot hang the program.
    platform::UniqueFd fd(
        ::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
        return UnzipStatus::OpenFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        return UnzipStatus::OpenFailed;
    }
    // Reads then wait for the data, on a network file system too.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return UnzipStatus::OpenFailed;
    }
    file = std::move(fd);
    int zipError = ZIP_ER_OK;
    const UnzipStatus checked = OpenArchiveOn(file.Get(), ZIP_CHECKCONS, archive, &zipError);
    // Two members of one name are unpacked in the archive's order, so the later copy is the
    // one that stays. The strict open refuses them only after every other consistency check
    // passed (libzip compares the local headers with the central directory first), so the
    // archive is opened once more without that one refusal.
    if (checked != UnzipStatus::Ok && zipError == ZIP_ER_EXISTS) {
        return OpenArchiveOn(file.Get(), 0, archive);
    }
    return checked;
}

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    // Unix modes sit in the upper half. Any host may have stored one there, and an unzip
    // tool on Unix honours it whatever the host, so it is checked for every host.
    return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

constexpr zip_uint64_t kBlockBytes = 4096;

bool IsNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The room the plan needs on disk: every entry rounded up to whole blocks.
zip_uint64_t BytesOnDisk(const std::vector<PlannedEntry>& plan) {
    zip_uint64_t total = 0;
    for (const PlannedEntry& entry : plan) {
        total += (entry.size + kBlockBytes - 1) / kBlockBytes * kBlockBytes + kBlockBytes;
    }
    return total;
}

// Whether the destination's file system has room for the plan and the reserve.
UnzipStatus CheckFreeSpace(int folderFd, const std::vector<PlannedEntry>& plan,
                           const UnzipLimits& limits) {
    struct statvfs info {};
    if (::fstatvfs(folderFd, &info) != 0) {
        return UnzipStatus::WriteFailed;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    const std::uint64_t available =
        blockSize != 0 && info.f_bavail > kMax / blockSize ? kMax : info.f_bavail * blockSize;
    const std::uint64_t size =
        blockSize != 0 && info.f_blocks > kMax / blockSize ? kMax : info.f_blocks * blockSize;
    const std::uint64_t share = size / 100 * std::min(limits.minFreePercentAfter, 100u);
    const std::uint64_t reserve = std::min(limits.minFreeBytesAfter, share);
    const std::uint64_t onDisk = BytesOnDisk(plan);
    const std::uint64_t needed = reserve > kMax - onDisk ? kMax : onDisk + reserve;
    return available >= needed ? UnzipStatus::Ok : UnzipStatus::NoSpace;
}

// Checks every entry before anything is written.
UnzipStatus PlanEntries(zip_t* archive, const UnzipLimits& limits,
                        std::vector<PlannedEntry>& plan) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        return UnzipStatus::NotAnArchive;
    }
    if (static_cast<zip_uint64_t>(count) > limits.maxEntries) {
        return UnzipStatus::TooLarge;
    }
    zip_uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0) {
            return UnzipStatus::NotAnArchive;
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 ||
            stat.encryption_method != ZIP_EM_NONE) {
            return UnzipStatus::Encrypted;
        }
        if (IsSymbolicLink(archive, index)) {
            return UnzipStatus::UnsafeEntry;
        }
        PlannedEntry entry;
        entry.index = index;
        entry.safeName = MakeSafeEntryName(stat.name);
        entry.size = stat.size;
        constexpr zip_uint64_t kStoredKnown =
            ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
        entry.stored = (stat.valid & kStoredKnown) == kStoredKnown &&
                       stat.comp_method == ZIP_CM_STORE && stat.comp_size == stat.size;
        entry.crc = stat.crc;
        const std::string_view rawName(stat.name);
        entry.isFolder = !rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\');
        if (entry.safeName.empty()) {
            if (entry.isFolder) {
                continue;  // "./" and the like: the destination itself
            }
            return UnzipStatus::UnsafeEntry;  // a file with nowhere to go
        }
        if (entry.safeName.size() > limits.maxNameBytes) {
            return UnzipStatus::TooLarge;
        }
        if (entry.size > limits.maxTotalBytes - total) {
            return UnzipStatus::TooLarge;
        }
        total += entry.size;
        plan.push_back(std::move(entry));
    }
    return UnzipStatus::Ok;
}

// Opens (and makes, when missing) the folder `parts` below `rootFd`, one level at a time and
// never through a link. Returns an invalid descriptor on failure.
platform::UniqueFd OpenFolderBelow(int rootFd, std::string_view relative) {
    platform::UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    while (current.Valid() && !relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (::mkdirat(current.Get(), part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return platform::UniqueFd();  // errno says why
        }
        current = platform::UniqueFd(
            ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The caller's stop flag; null: never raised.
using StopFlag = const std::atomic<bool>*;
bool Raised(const StopFlag stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// An entry at least this large has its room taken before it is written.
constexpr zip_uint64_t kPreallocateFrom = 1024 * 1024;
// A stored entry at least this large is copied in pieces on several threads: reading and
// checking its bytes on one thread takes about as long again as the file system's writing.
// A deflated entry has no such split (its stream is read from the start), and reading it on
// one thread while another writes gained nothing measurable.
constexpr zip_uint64_t kPiecesFrom = 4 * 1024 * 1024;
constexpr std::size_t kPieceChunkBytes = 1024 * 1024;

// How many threads copy a large stored entry in pieces: past four, the file system's writing
// is all that is left.
unsigned PieceThreads() {
    return std::min(std::thread::hardware_concurrency(), 4u);
}

// Reads a stored entry's bytes at any offset through `file` (opened with ZIP_FL_COMPRESSED,
// so libzip neither checks nor needs to read from the start; the pieces' checksums are joined
// instead).
std::int64_t ReadRawAt(zip_file_t* file, char* into, std::size_t size, std::uint64_t offset) {
    if (zip_fseek(file, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) return -1;
    return zip_fread(file, into, size);
}

// One more reader of the entry for a thread of its own: its own archive on the same open
// package, which must show the entry as the plan has it. Empty when it cannot be had.
PieceReader AnotherRawReader(int packageFd, const PlannedEntry& entry) {
    struct Reader {
        Archive archive;
        Entry file;  // closed before its archive
    };
    auto reader = std::make_shared<Reader>();
    if (OpenArchiveOn(packageFd, 0, reader->archive) != UnzipStatus::Ok) return {};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(reader->archive.get(), entry.index, 0, &stat) != 0 ||
        (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC) ||
        stat.size != entry.size || stat.crc != entry.crc) {
        return {};
    }
    reader->file.reset(zip_fopen_index(reader->archive.get(), entry.index, ZIP_FL_COMPRESSED));
    if (!reader->file) return {};
    return [reader](char* into, std::size_t size, std::uint64_t offset) {
        return ReadRawAt(reader->file.get(), into, size, offset);
    };
}

// Copies a large stored entry in pieces on several threads; `raw` is the writer's own reader.
UnzipStatus CopyStoredInPieces(zip_file_t* raw, int packageFd, int target,
                               const PlannedEntry& entry, const StopFlag stop) {
    PieceCopyRequest request;
    request.size = entry.size;
    request.crc = entry.crc;
    request.target = target;
    request.threads = PieceThreads();
    request.chunkBytes = kPieceChunkBytes;
    request.stop = stop;
    const PieceCopyOutcome outcome =
        CopyInPieces([raw](char* into, std::size_t size,
                           std::uint64_t offset) { return ReadRawAt(raw, into, size, offset); },
                     [packageFd, &entry] { return AnotherRawReader(packageFd, entry); }, request);
    switch (outcome.result) {
        case PieceCopyResult::Done:
            return UnzipStatus::Ok;
        case PieceCopyResult::Stopped:
            return UnzipStatus::Stopped;
        case PieceCopyResult::WriteFailed:
            return IsNoSpace(outcome.writeErrno) ? UnzipStatus::NoSpace : UnzipStatus::WriteFailed;
        case PieceCopyResult::ReadFailed:
        case PieceCopyResult::BadChecksum:
            break;
    }
    return UnzipStatus::CorruptEntry;
}

// `buffer` is the storage for the bytes on their way (never zero-filled); `mayUsePieces`: a
// large stored entry may take more threads.
UnzipStatus WriteEntry(zip_t* archive, int packageFd, int rootFd, const PlannedEntry& entry,
                       std::span<char> buffer, bool mayUsePieces, const StopFlag stop) {
    if (entry.isFolder) {
        if (OpenFolderBelow(rootFd, entry.safeName).Valid()) {
            return UnzipStatus::Ok;
        }
        return IsNoSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::WriteFailed;
    }
    const std::size_t slash = entry.safeName.rfind('/');
    const std::string_view folderPart = slash == std::string::npos
                                            ? std::string_view()
                                            : std::string_view(entry.safeName).substr(0, slash);
    const std::string fileName =
        slash == std::string::npos ? entry.safeName : entry.safeName.substr(slash + 1);

    // mayUsePieces means at least two processors, so the pieces get two threads or more.
    const bool inPieces = mayUsePieces && entry.stored && entry.size >= kPiecesFrom;
    const Entry source(zip_fopen_index(archive, entry.index, inPieces ? ZIP_FL_COMPRESSED : 0));
    if (!source) {
        return UnzipStatus::CorruptEntry;  // unsupported method or a damaged local header
    }
    platform::UniqueFd folder;
    if (!folderPart.empty()) {
        folder = OpenFolderBelow(rootFd, folderPart);
        if (!folder.Valid()) {
            return IsNoSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::WriteFailed;
        }
    }
    // Overwrites an existing file; O_NOFOLLOW keeps a link of that name from redirecting us.
    const platform::UniqueFd target(
        ::openat(folder.Valid() ? folder.Get() : rootFd, fileName.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!target.Valid()) {
        return IsNoSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::WriteFailed;
    }
    // Room for a large entry is taken in one step (the size stays that of what is written):
    // writing into it then costs the file system about a third less. The declared size was
    // checked against the limits and the free space before; a file system that cannot do
    // this just gets the writes.
    if (entry.size >= kPreallocateFrom &&
        ::fallocate(target.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(entry.size)) != 0 &&
        IsNoSpace(errno)) {
        return UnzipStatus::NoSpace;
    }

    if (inPieces) return CopyStoredInPieces(source.get(), packageFd, target.Get(), entry, stop);
    zip_uint64_t written = 0;
    for (;;) {
        if (Raised(stop)) return UnzipStatus::Stopped;
        // Reading on to the end lets libzip verify the checksum.
        const zip_int64_t got = zip_fread(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            return UnzipStatus::CorruptEntry;
        }
        if (got == 0) {
            break;
        }
        written += static_cast<zip_uint64_t>(got);
        if (written > entry.size) {
            return UnzipStatus::TooLarge;  // more than declared: a lie, perhaps a bomb
        }
        if (!WriteAll(target.Get(), buffer.data(), static_cast<std::size_t>(got))) {
            return IsNoSpace(errno) ? UnzipStatus::NoSpace : UnzipStatus::WriteFailed;
        }
    }
    return written == entry.size ? UnzipStatus::Ok : UnzipStatus::CorruptEntry;
}

// Writes the plan's entries one after another, in the archive's order, so a name that comes
// twice ends as its later copy and the first failure in the plan is the one told.
UnzipStatus WritePlan(zip_t* archive, int packageFd, int rootFd,
                      const std::vector<PlannedEntry>& plan, const StopFlag stop) {
    const bool mayUsePieces = std::thread::hardware_concurrency() >= 2;
    constexpr std::size_t kBufferBytes = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    for (const PlannedEntry& entry : plan) {
        if (Raised(stop)) return UnzipStatus::Stopped;
        if (const UnzipStatus written =
                WriteEntry(archive, packageFd, rootFd, entry, {buffer.get(), kBufferBytes},
                           mayUsePieces, stop);
            written != UnzipStatus::Ok) {
            return written;
        }
    }
    return UnzipStatus::Ok;
}

}  // namespace

const char* UnzipStatusText(UnzipStatus status) {
    switch (status) {
        case UnzipStatus::Ok:
            return "unpacked";
        case UnzipStatus::NoDestination:
            return "no temporary folder to unpack into";
        case UnzipStatus::OpenFailed:
            return "the package cannot be opened";
        case UnzipStatus::NotAnArchive:
            return "the package is not a zip archive or is damaged";
        case UnzipStatus::UnsafeEntry:
            return "the package holds an unsafe entry";
        case UnzipStatus::Encrypted:
            return "the package holds an encrypted entry";
        case UnzipStatus::TooLarge:
            return "the package exceeds the unpacking limits";
        case UnzipStatus::CorruptEntry:
            return "an entry of the package is damaged";
        case UnzipStatus::WriteFailed:
            return "the temporary folder cannot be written";
        case UnzipStatus::Stopped:
            return "the unpacking was stopped";
        case UnzipStatus::NoSpace:
            return "the temporary folder's disk is full";
    }
    return "unknown";
}

bool PackageUnzipper::UnzipPackage(const std::string& packagePath, std::vector<std::string>& files,
                                   const std::string& folder) {
    if (folder.empty()) {
        // Without a folder there is nowhere safe to unpack, and listing would search the root.
        m_lastStatus = UnzipStatus::NoDestination;
        return false;
    }
    m_lastStatus = Extract(packagePath, folder);
    for (std::string& path : ListPrinterFiles(folder)) {
        files.push_back(std::move(path));
    }
    return m_lastStatus == UnzipStatus::Ok;
}

UnzipStatus PackageUnzipper::Extract(const std::string& packagePath,
                                     const std::string& folder) const {
    platform::UniqueFd file;  // outlives every reader of it
    Archive archive;
    if (const UnzipStatus opened = OpenArchive(packagePath, archive, file);
        opened != UnzipStatus::Ok) {
        return opened;
    }
    std::vector<PlannedEntry> plan;
    if (const UnzipStatus planned = PlanEntries(archive.get(), m_limits, plan);
        planned != UnzipStatus::Ok) {
        return planned;
    }
    const platform::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        return UnzipStatus::WriteFailed;
    }
    if (const UnzipStatus room = CheckFreeSpace(root.Get(), plan, m_limits);
        room != UnzipStatus::Ok) {
        return room;
    }
    return WritePlan(archive.get(), file.Get(), root.Get(), plan, m_stop);
}

}  // namespace sendora
