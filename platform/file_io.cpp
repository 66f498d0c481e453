#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

void SetError(std::string* error, const std::filesystem::path& path, std::string_view what,
              int err) {
    if (error == nullptr) return;
    *error = path.string() + ": " + std::string(what);
    if (err != 0) *error += std::string(": ") + std::strerror(err);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Close() {
        int result = 0;
        if (m_fd >= 0) result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

  private:
    int m_fd;
};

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

}  // namespace

ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::string& content, std::string* error) {
    content.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return ReadFileResult::Missing;
        SetError(error, path, "cannot open", errno);
        return ReadFileResult::IoError;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        SetError(error, path, "cannot read", errno);
        return ReadFileResult::IoError;
    }
    if (!S_ISREG(info.st_mode)) {
        SetError(error, path, "not a regular file", 0);
        return ReadFileResult::IoError;
    }
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t got = ::read(fd.Get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            SetError(error, path, "cannot read", errno);
            content.clear();
            return ReadFileResult::IoError;
        }
        if (got == 0) break;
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

    std::string tempName = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> tempPath(tempName.begin(), tempName.end());
    tempPath.push_back('\0');
    FileDescriptor fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        SetError(error, path, "cannot create a temporary file", errno);
        return false;
    }
    bool ok =
        WriteAll(fd.Get(), content) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
    int err = errno;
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

}  // namespace platform
