// Unpacks a transfer package (a zip archive) into a folder and lists its printer files.
//
// Every entry is checked before anything is written: names lose their root, drive and ".."
// parts (so nothing lands outside the folder), symbolic links and encrypted entries refuse
// the whole package, and the declared sizes must fit the limits. While writing, an entry
// that yields more bytes than it declared, or fails its checksum, fails the unpacking.
// Existing files are overwritten; nothing ever asks the person anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sendora {

enum class UnzipStatus {
    Ok,
    NoDestination,  // the destination folder text was empty
    OpenFailed,     // the package could not be opened, or is not a regular file
    NotAnArchive,   // not a zip archive, truncated or inconsistent
    UnsafeEntry,    // a symbolic link, or a name that is nothing once made safe
    Encrypted,      // an encrypted entry
    TooLarge,       // the limits below were exceeded (declared or actual sizes)
    CorruptEntry,   // an entry's data could not be read or failed its checksum
    WriteFailed,    // a file or folder could not be made or written below the destination
    NoSpace,        // the destination's file system has no room for the package: found before
                    // unpacking from the declared sizes, or the disk filled while writing
    Stopped,        // the stop flag was raised before the unpacking ended
};

// Bounds that keep a hostile package from filling the disk or the descriptor table. The
// declared sizes in the central directory are checked before anything is written, and each
// entry is held to its declared size while it is written (a lying size fails as TooLarge),
// so the free-space check below cannot be outrun. There is no compression-ratio limit:
// printer data (blank label areas) may legitimately compress a thousandfold, and the limits
// here already bound what a small package can write.
struct UnzipLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;  // sum of uncompressed sizes
    std::size_t maxNameBytes = 259;                        // an entry's safe relative name
    // Room that must stay free on the destination's file system after unpacking (by the
    // declared sizes, each entry rounded up to whole 4 KiB blocks): this share of the file
    // system's size, but never more than minFreeBytesAfter, so a small temporary file system
    // still takes small packages.
    std::uint64_t minFreeBytesAfter = std::uint64_t{64} << 20;
    unsigned minFreePercentAfter = 5;
};

// A short English text naming the status, for traces and the console.
const char* UnzipStatusText(UnzipStatus status);

class PackageUnzipper {
  public:
    PackageUnzipper() = default;
    explicit PackageUnzipper(const UnzipLimits& limits) : m_limits(limits) {}

    // Extracts the whole package below `folder`, then appends to `files` the full path of
    // every entry directly in `folder` whose name matches "*.VX3" without regard to case,
    // sorted by name. True exactly when the whole package was extracted. With an empty
    // `folder` nothing is extracted or listed.
    bool UnzipPackage(const std::string& packagePath, std::vector<std::string>& files,
                      const std::string& folder);

    // Why the last UnzipPackage failed (Ok after a success).
    UnzipStatus LastStatus() const { return m_lastStatus; }

    // While `stop` (which must outlive the unpacking) is raised, UnzipPackage ends as soon as
    // it can (between entries, or between chunks of one) with Stopped; what was written stays
    // for the caller to remove. Null: never stopped.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

  private:
    UnzipStatus Extract(const std::string& packagePath, const std::string& folder) const;

    UnzipLimits m_limits;
    UnzipStatus m_lastStatus = UnzipStatus::Ok;
    const std::atomic<bool>* m_stop = nullptr;
};

// The full paths (folder + '/' + name) of the entries directly in `folder` whose names match
// "*.VX3" without regard to case, sorted by name (compared in ASCII upper case, then bytewise). A
// folder whose name matches is listed too; CVx3File then finds it unusable.
std::vector<std::string> ListPrinterFiles(const std::string& folder);

}  // namespace sendora
