// Whole-file reads with a size limit, and atomic replacement of a file. Used by the
// registry store and the described spooler, whose files are small and must never be left
// half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class ReadFileResult { Ok, Missing, TooLarge, IoError };

// Reads the whole file into `content`. Missing when it does not exist; TooLarge beyond
// maxBytes. *error receives a text naming the file on failure.
ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::string& content, std::string* error);

// The same for a file already opened (by the trust check, say): reads `fd` from where it
// stands, refusing anything but a regular file and anything beyond maxBytes. `path` only
// names the file in *error. The descriptor stays open.
ReadFileResult ReadOpenedFile(int fd, const std::filesystem::path& path, std::size_t maxBytes,
                              std::string& content, std::string* error);

// Replaces `path` with `content`: writes a temporary file ".NAME.XXXXXX" beside it, locked
// (flock) while it is written, flushes it to disk and renames it over the old one, then
// flushes the folder, so readers see the old or the new file, never a mix, and a crash or a
// full disk at any point leaves the old file intact. Missing folders are created. A new file
// gets `newFileMode`; an existing file keeps its mode. Stale temporary files are removed
// first (RemoveStaleTemporaryFiles).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t newFileMode, std::string* error);

// Removes the temporary files that writers of `path` killed before their rename left behind:
// entries named ".NAME." plus six letters or digits beside it that are regular files (never
// followed through a link) owned by the effective user and that no live writer holds locked.
void RemoveStaleTemporaryFiles(const std::filesystem::path& path);

// What a file looked like when it was read: a file replaced (new inode), resized or touched
// reads afresh. A file that cannot be stat'ed has the empty stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& path);

}  // namespace platform
