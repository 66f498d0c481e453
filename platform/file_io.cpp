/*
 * Reads small files whole under a size limit, replaces files by writing a temporary sibling and
 * renaming it, and takes stamps that show whether a file has changed. Reading by path opens the
 * file and hands the descriptor to the reader for open files, so both share the same checks. A
 * write first clears leftovers of earlier writers, then creates, locks, fills and syncs its own
 * temporary file before the rename. Writer and cleaner cooperate through flock and a common name
 * prefix, so a change to either must suit both.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// An err of 0 leaves the system's text off, for refusals that no system call reported. A null
// error means the caller wants no text.
void SetError(std::string* error, const std::filesystem::path& path, std::string_view what,
              int err) {
    if (error == nullptr) return;
    *error = path.string() + ": " + std::string(what);
    if (err != 0) *error += std::string(": ") + std::strerror(err);
}

// Owns one descriptor, with -1 for none, and closes it at the end of its scope, so the early
// returns below need no cleanup of it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Closes what it held before taking over the other's descriptor; the self check keeps an
    // assignment to itself from closing the descriptor it should keep.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = other.Release();
        }
        return *this;
    }
    int Get() const { return m_fd; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Hands back the result of close, because a write error may not show until then. A second call
    // does nothing and returns 0.
    int Close() {
        int result = 0;
        if (m_fd >= 0) result = ::close(m_fd);
        // Cleared even when close failed: on Linux the number is already free by then and may
        // belong to another thread's file.
        m_fd = -1;
        return result;
    }

  private:
    int m_fd;
};

// write may take fewer bytes than offered, so the loop moves on by what was written: of 10000
// bytes with 4096 taken, 5904 are left for the next call. On failure errno is still set for the
// caller.
bool WriteAll(int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// ".NAME.": the prefix of the temporary files of NAME (mkostemp adds six characters).
std::string TemporaryLeafPrefix(const std::filesystem::path& path) {
    // Appended piece by piece: GCC 12 at -O3 wrongly reports "literal + string&&" as overlapping.
    std::string leaf = ".";
    leaf += path.filename().string();
    leaf += '.';
    return leaf;
}

std::string TemporaryPrefix(const std::filesystem::path& path) {
    return (path.parent_path() / TemporaryLeafPrefix(path)).string();
}

// The exact length matters, as temporary files of another name can share the prefix: for the name
// "a", the entry ".a.b.Xy12Zq" leaves "b.Xy12Zq", eight characters, and is refused.
bool IsTemporarySuffix(std::string_view suffix) {
    if (suffix.size() != 6) return false;
    for (char c : suffix) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::string prefix = TemporaryLeafPrefix(path);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return;
    // fdopendir takes over its descriptor and closedir closes it, so the listing works on a
    // duplicate and dir stays usable for the calls relative to the folder below.
    int listFd = ::fcntl(dir.Get(), F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    // Names are gathered first and removed after the listing is closed, so no entry is unlinked
    // while readdir is still walking the folder.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(list)) {
        std::string_view name(entry->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            IsTemporarySuffix(name.substr(prefix.size()))) {
            candidates.emplace_back(name);
        }
    }
    ::closedir(list);
    for (const std::string& name : candidates) {
        // Only this user's regular files, never through a link, and only when no writer holds
        // its lock: a live writer keeps its file locked until the rename.
        struct stat before {};
        if (::fstatat(dir.Get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(before.st_mode) || before.st_uid != ::geteuid()) {
            continue;
        }
        // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the check
        // above.
        FileDescriptor file(::openat(dir.Get(), name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        // The device and inode must match the earlier check, so a file swapped in between is
        // passed over. LOCK_NB makes a file that is still locked a reason to move on rather than
        // wait.
        if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || opened.st_dev != before.st_dev ||
            opened.st_ino != before.st_ino || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // The name is looked up once more with the lock held, since unlinkat acts on the name and
        // not on the descriptor, and the name may by now belong to another file.
        struct stat now {};
        if (::fstatat(dir.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
            ::unlinkat(dir.Get(), name.c_str(), 0);
        }
    }
}

namespace {}  // namespace

ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::string& content, std::string* error) {
    content.clear();
    // Non-blocking, so a FIFO or a device in the file's place cannot hold the open; fstat
    // then refuses anything but a regular file before a byte is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        // A missing file has a result of its own and leaves *error untouched.
        if (errno == ENOENT) return ReadFileResult::Missing;
        SetError(error, path, "cannot open", errno);
        return ReadFileResult::IoError;
    }
    return ReadOpenedFile(fd.Get(), path, maxBytes, content, error);
}

ReadFileResult ReadOpenedFile(int fd, const std::filesystem::path& path, std::size_t maxBytes,
                              std::string& content, std::string* error) {
    content.clear();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        SetError(error, path, "cannot read", errno);
        return ReadFileResult::IoError;
    }
    if (!S_ISREG(info.st_mode)) {
        SetError(error, path, "not a regular file", 0);
        return ReadFileResult::IoError;
    }
    // The reported size spares reading a file known to be too big; the loop checks again because
    // the file may grow while it is read.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        SetError(error, path, "file is larger than " + std::to_string(maxBytes) + " bytes", 0);
        return ReadFileResult::TooLarge;
    }
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            SetError(error, path, "cannot read", errno);
            content.clear();
            return ReadFileResult::IoError;
        }
        if (got == 0) break;
        // Checked before appending, so content stays within the limit: with maxBytes 100 and 90
        // bytes held, a read of 10 more passes and one of 11 fails.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            SetError(error, path, "file is larger than " + std::to_string(maxBytes) + " bytes", 0);
            content.clear();
            return ReadFileResult::TooLarge;
        }
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return ReadFileResult::Ok;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t newFileMode, std::string* error) {
    std::error_code ec;
    std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            SetError(error, folder, "cannot create folder: " + ec.message(), 0);
            return false;
        }
    }
    mode_t mode = newFileMode;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    RemoveStaleTemporaryFiles(path);

    // The temporary file lies in the same folder as path, since rename cannot move a file between
    // file systems.
    std::string tempName = TemporaryPrefix(path) + "XXXXXX";
    std::vector<char> tempPath;
    FileDescriptor fd(-1);
    // The lock marks the file as in use until it is renamed or removed. A cleaner running in
    // another process may have removed the name between mkostemp and flock: then start over.
    for (int attempt = 0; attempt < 8 && fd.Get() < 0; ++attempt) {
        // mkostemp overwrites the X characters in place, so each attempt starts from a fresh
        // template.
        tempPath.assign(tempName.begin(), tempName.end());
        tempPath.push_back('\0');
        FileDescriptor made(::mkostemp(tempPath.data(), O_CLOEXEC));
        if (made.Get() < 0) {
            SetError(error, path, "cannot create a temporary file", errno);
            return false;
        }
        struct stat info {};
        if (::flock(made.Get(), LOCK_EX) != 0 || ::fstat(made.Get(), &info) != 0) {
            SetError(error, path, "cannot lock a temporary file", errno);
            ::unlink(tempPath.data());
            return false;
        }
        // A link count of 0 means the name is already gone and could not be renamed later; made
        // then closes the nameless file and the loop tries again.
        if (info.st_nlink > 0) fd = FileDescriptor(made.Release());
    }
    if (fd.Get() < 0) {
        SetError(error, path, "cannot create a temporary file", 0);
        return false;
    }
    // The chain stops at the first failure. fchmod is needed because mkostemp creates the file
    // with mode 0600, and fsync comes before the rename so that the new name does not reach the
    // disk ahead of its data.
    bool ok =
        WriteAll(fd.Get(), content) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
    // Saved before close and unlink can overwrite it; it is used when one of the steps has failed.
    int err = errno;
    // A close error counts when nothing failed earlier, so the first cause is the one reported.
    if (fd.Close() != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tempPath.data(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempPath.data());
        SetError(error, path, "cannot write", err);
        return false;
    }
    // Make the rename itself durable; failure here leaves a correct file, so it is ignored.
    FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return true;
}

// Both times are in nanoseconds: 2 seconds and 5 nanoseconds give 2000000005. When stat fails the
// default stamp stays, and its size of -1 matches no real file.
FileStamp StampOf(const std::filesystem::path& path) {
    struct stat info {};
    FileStamp stamp;
    if (::stat(path.c_str(), &info) == 0) {
        stamp = {info.st_dev, info.st_ino, info.st_size,
                 info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                 info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
    }
    return stamp;
}

}  // namespace platform
