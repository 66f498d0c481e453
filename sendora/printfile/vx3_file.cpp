#include "sendora/printfile/vx3_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace sendora {
namespace {

// Reads until `count` bytes or the end of the file; nullopt on an error.
std::optional<std::size_t> ReadAt(int fd, std::uint8_t* buffer, std::size_t count,
                                  std::optional<off_t> offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            offset ? ::pread(fd, buffer + done, count - done, *offset + static_cast<off_t>(done))
                   : ::read(fd, buffer + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

Vx3Status ParseVx3Header(std::span<const std::uint8_t> leading, std::uint64_t fileSize,
                         tagLmTrFileHeader& header, bool& holdsAnnouncedData) {
    header.bytes.fill(0);
    header.bytes[0] = 0x90;
    header.bytes[1] = static_cast<std::uint8_t>(tagLmTrFileHeader::kFixedSize);
    header.bytes[4] = 0;
    holdsAnnouncedData = true;

    // A short file fills only what it has; the rest keeps the defaults above.
    const std::size_t fixed = std::min(leading.size(), tagLmTrFileHeader::kFixedSize);
    std::copy_n(leading.begin(), fixed, header.bytes.begin());
    const std::size_t length = header.headerLength();
    if (length < tagLmTrFileHeader::kFixedSize || length > tagLmTrFileHeader::kRecordSize) {
        // The record has no room for more, and less cannot hold the fixed part.
        return Vx3Status::BadHeaderLength;
    }
    // Only the extension the header announces is taken; the record's rest stays 0.
    const std::size_t extension = std::min(leading.size(), length) - fixed;
    std::copy_n(leading.begin() + static_cast<std::ptrdiff_t>(fixed), extension,
                header.bytes.begin() + static_cast<std::ptrdiff_t>(fixed));
    const auto announced = static_cast<std::int32_t>(header.dataLength());
    if (announced >= 1) {
        holdsAnnouncedData = length + static_cast<std::uint64_t>(announced) <= fileSize;
    }
    return Vx3Status::Ok;
}

Vx3Sendability CheckSendable(const tagLmTrFileHeader& header, bool holdsAnnouncedData) {
    if (static_cast<std::int32_t>(header.dataLength()) < 1) return Vx3Sendability::NoData;
    return holdsAnnouncedData ? Vx3Sendability::Sendable : Vx3Sendability::DataPastEnd;
}

CVx3File::CVx3File(const std::string& path) : m_strFilePath(path) {
    // Non-blocking open, so that a FIFO planted under a printer file's name cannot hang us;
    // anything but a regular file is turned away before a byte is read.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        m_status = Vx3Status::OpenFailed;
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_status = Vx3Status::NotAFile;
        Close();
        return;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file's reads.
    ReadHeader(static_cast<std::uint64_t>(info.st_size));
}

CVx3File::~CVx3File() {
    Close();
}

void CVx3File::ReadHeader(std::uint64_t fileSize) {
    std::array<std::uint8_t, tagLmTrFileHeader::kRecordSize> leading{};
    const std::optional<std::size_t> got = ReadAt(m_fd, leading.data(), leading.size(), 0);
    if (!got) {
        m_status = Vx3Status::ReadFailed;
        return;
    }
    // pread leaves the read position where it was: at the start of the file.
    m_status = ParseVx3Header({leading.data(), *got}, fileSize, m_header, m_bHoldsAnnouncedData);
}

std::string CVx3File::GetFileName() const {
    const std::size_t slash = m_strFilePath.rfind('/');
    return slash == std::string::npos ? m_strFilePath : m_strFilePath.substr(slash + 1);
}

std::optional<std::uint64_t> CVx3File::GetLength() const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool CVx3File::Seek(std::uint64_t offset) {
    if (m_fd < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::size_t> CVx3File::Read(std::span<std::uint8_t> buffer) {
    if (m_fd < 0) {
        return std::nullopt;
    }
    return ReadAt(m_fd, buffer.data(), buffer.size(), std::nullopt);
}

void CVx3File::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace sendora
