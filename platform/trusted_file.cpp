#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/system_root.h"

namespace platform {
namespace {

// Empty when `info` passes the rules for a file (folder false) or a folder (folder true).
std::string Refusal(const struct stat& info, bool folder, uid_t rootOwner) {
    if (S_ISLNK(info.st_mode)) return "is a symbolic link";
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        return folder ? "is not a folder" : "is not a regular file";
    }
    if (info.st_uid != 0 && info.st_uid != rootOwner) {
        return "is owned by user " + std::to_string(info.st_uid) + ", not by root or the " +
               "system root's owner";
    }
    if ((info.st_mode & S_IWOTH) != 0) return "is writable by others";
    if ((info.st_mode & S_IWGRP) != 0) return "is writable by its group";
    return {};
}

std::string Named(const std::filesystem::path& path, const std::string& what) {
    return path.string() + ": " + what;
}

}  // namespace

uid_t SystemRootOwner() {
    struct stat info {};
    if (::stat(SystemRoot().c_str(), &info) != 0) return 0;
    return info.st_uid;
}

UniqueFd OpenTrustedFolder(const std::filesystem::path& folder, uid_t rootOwner,
                           std::string& cause) {
    cause.clear();
    // O_PATH with O_NOFOLLOW opens a link itself, so a link is told apart from a missing name.
    UniqueFd handle(::open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!handle.Valid() || ::fstat(handle.Get(), &info) != 0) {
        cause = Named(folder, std::string("cannot open: ") + std::strerror(errno));
        return {};
    }
    if (std::string refusal = Refusal(info, true, rootOwner); !refusal.empty()) {
        cause = Named(folder, refusal);
        return {};
    }
    // Reopened through the checked handle: the same folder, whatever its name points at now.
    UniqueFd dir(::openat(handle.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) {
        cause = Named(folder, std::string("cannot open: ") + std::strerror(errno));
    }
    return dir;
}

UniqueFd OpenTrustedFileAt(int folderFd, const std::filesystem::path& folder,
                           const std::string& name, uid_t rootOwner, std::string& cause) {
    cause.clear();
    const std::filesystem::path shown = folder / name;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        cause = Named(shown, "is not a plain file name");
        return {};
    }
    // Non-blocking, so a FIFO cannot hold the open; a link fails here with ELOOP.
    UniqueFd fd(::openat(folderFd, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        cause = Named(shown, errno == ELOOP ? std::string("is a symbolic link")
                                            : std::string("cannot open: ") + std::strerror(errno));
        return {};
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        cause = Named(shown, std::string("cannot read: ") + std::strerror(errno));
        return {};
    }
    if (std::string refusal = Refusal(info, false, rootOwner); !refusal.empty()) {
        cause = Named(shown, refusal);
        return {};
    }
    // Reads block as usual from here on.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

UniqueFd OpenTrustedFile(const std::filesystem::path& file, std::string& cause) {
    const uid_t owner = SystemRootOwner();
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    UniqueFd dir = OpenTrustedFolder(folder, owner, cause);
    if (!dir.Valid()) return {};
    return OpenTrustedFileAt(dir.Get(), folder, file.filename().string(), owner, cause);
}

}  // namespace platform
