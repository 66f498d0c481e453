// A printer file opened for reading, with its header read at construction.
//
// Construction never throws: a file that cannot be opened or read, that is not a regular
// file, or whose headerLength lies outside 64..128 is unusable and says why in Status(). The
// job skips such a file when it picks files for a printer; the sender refuses it.
// A file shorter than its header is usable: the bytes it lacks keep their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sendora/printfile/lm_tr_file_header.h"

namespace sendora {

enum class Vx3Status {
    Ok,
    OpenFailed,       // missing, no rights
    NotAFile,         // a folder (or other non-regular entry) that matched the file pattern
    ReadFailed,       // the header could not be read
    BadHeaderLength,  // headerLength outside 64..128
};

// Reads a header from the first bytes of a printer file (`leading`: up to the first 128, fewer
// when the file is shorter) of `fileSize` bytes, as CVx3File does: the record's defaults where
// the file is short, BadHeaderLength outside 64..128. `holdsAnnouncedData` as
// CVx3File::HoldsAnnouncedData. The package tool reads headers from archive members with it.
Vx3Status ParseVx3Header(std::span<const std::uint8_t> leading, std::uint64_t fileSize,
                         tagLmTrFileHeader& header, bool& holdsAnnouncedData);

// Why a usable header still cannot be sent (the sender refuses such a file), or Sendable.
enum class Vx3Sendability {
    Sendable,
    NoData,       // dataLength, taken as a signed 32-bit count, is below 1
    DataPastEnd,  // the header announces more data than the file holds
};
Vx3Sendability CheckSendable(const tagLmTrFileHeader& header, bool holdsAnnouncedData);

class CVx3File {
  public:
    explicit CVx3File(const std::string& path);
    ~CVx3File();

    CVx3File(const CVx3File&) = delete;
    CVx3File& operator=(const CVx3File&) = delete;

    bool IsUsable() const { return m_status == Vx3Status::Ok; }
    Vx3Status Status() const { return m_status; }

    // The header as read (defaults where the file is short). Only meaningful when usable.
    const tagLmTrFileHeader& Header() const { return m_header; }

    // The path given at construction, and its file name with extension, without folder.
    const std::string& GetFilePath() const { return m_strFilePath; }
    std::string GetFileName() const;

    // False when the header announces more than the file holds: headerLength plus a
    // dataLength of at least 1 (taken as a signed 32-bit count, as the sender takes it) runs
    // past the end of the file. Such a file must be refused before anything is allocated
    // for its data. True for an unusable file (there is nothing to compare).
    bool HoldsAnnouncedData() const { return m_bHoldsAnnouncedData; }

    // The open file's descriptor (-1 when closed), borrowed: for reading the data without a
    // second open (pread, mmap). The read position is not to be relied on by a borrower.
    int Descriptor() const { return m_fd; }

    // Size of the file in bytes, or nullopt when it is not open.
    std::optional<std::uint64_t> GetLength() const;

    // Moves the read position to `offset` from the start. False when not open or on failure.
    bool Seek(std::uint64_t offset);

    // Reads up to buffer.size() bytes at the read position. Returns the count read (short
    // only at the end of the file), or nullopt on a read error or when not open.
    std::optional<std::size_t> Read(std::span<std::uint8_t> buffer);

    // Closes the file; later reads fail. The destructor closes it as well.
    void Close();

  private:
    // `fileSize`: the size fstat gave when the file was opened.
    void ReadHeader(std::uint64_t fileSize);

    std::string m_strFilePath;
    int m_fd = -1;
    Vx3Status m_status = Vx3Status::OpenFailed;
    bool m_bHoldsAnnouncedData = true;
    tagLmTrFileHeader m_header;
};

}  // namespace sendora
