/*
 * Checks that CopyInPieces puts data from positioned reads into a target file, with several thread
 * counts, and that each kind of failure gets its own result. ReaderOf stands in for the source and
 * can fail or raise a stop flag at a chosen offset. The fixture supplies the target, the expected
 * data and a request whose checksum always belongs to the unaltered data, so a reader that gives
 * other bytes must be noticed.
 */
#include "sendora/package/piece_copy.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "package_builder.h"
#include "platform/unique_fd.h"

namespace {

using packagetest::ReadFile;
using packagetest::ScratchDir;
using sendora::CopyInPieces;
using sendora::PieceCopyRequest;
using sendora::PieceCopyResult;
using sendora::PieceReader;

// With chunks of 4096 bytes, 244 are full and the last has 579.
constexpr std::size_t kSize = 1000003;  // no multiple of the pieces or the chunk

// The shifted part changes every 512 bytes, so neighbouring chunks differ: byte 0 is 0 and byte
// 4096 is 8. A chunk written one place off therefore shows up in the comparison.
std::string Data() {
    std::string data(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return data;
}

std::uint32_t Crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Reads `data`, failing (or raising `stop`) once a read reaches `failAt`.
PieceReader ReaderOf(const std::string& data, std::uint64_t failAt = UINT64_MAX,
                     std::atomic<bool>* stop = nullptr) {
    // The reader keeps a reference to `data`, not a copy, so the string must outlive every copy of
    // the reader.
    return
        [&data, failAt, stop](char* into, std::size_t size, std::uint64_t offset) -> std::int64_t {
            // Counts the size asked for, not the bytes left; a read ending exactly at failAt still
            // succeeds. With a stop flag the data is delivered all the same, so only the flag can
            // end the copy.
            if (offset + size > failAt) {
                if (stop == nullptr) return -1;
                stop->store(true);
            }
            if (offset >= data.size()) return 0;
            // At offset 999424 a request for 4096 bytes gets the remaining 579.
            const std::size_t given = std::min<std::size_t>(size, data.size() - offset);
            std::memcpy(into, data.data() + offset, given);
            return static_cast<std::int64_t>(given);
        };
}

class PieceCopyTest : public ::testing::Test {
  protected:
    // Opened here rather than in a constructor, where a fatal assertion cannot be used.
    void SetUp() override {
        m_target = platform::UniqueFd(
            ::open((m_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(m_target.Valid());
    }

    PieceCopyRequest Request(unsigned threads) const {
        PieceCopyRequest request;
        request.size = kSize;
        request.crc = Crc(m_data);
        // Only lends the descriptor; m_target still owns and closes it.
        request.target = m_target.Get();
        request.threads = threads;
        request.chunkBytes = 4096;
        return request;
    }

    ScratchDir m_dir;
    platform::UniqueFd m_target;
    const std::string m_data = Data();
};

// Every piece lands at its place, however many threads there are and whether or not the
// other threads get a reader of their own.
TEST_F(PieceCopyTest, PiecesLandInPlaceWithOrWithoutHelpers) {
    for (const unsigned threads : {1u, 3u, 4u}) {
        for (const bool helpersRead : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + (helpersRead ? " with" : " without"));
            // Empties the file left by the round before, whose correct bytes would otherwise hide
            // a piece that was never written.
            ASSERT_EQ(::ftruncate(m_target.Get(), 0), 0);
            const auto outcome = CopyInPieces(
                ReaderOf(m_data),
                [&]() -> PieceReader { return helpersRead ? ReaderOf(m_data) : PieceReader(); },
                Request(threads));
            EXPECT_EQ(outcome.result, PieceCopyResult::Done);
            // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of data.
            EXPECT_TRUE(ReadFile(m_dir / "out") == m_data);
        }
    }
}

// A failure anywhere ends the copy with what went wrong, never as done.
TEST_F(PieceCopyTest, FailuresAreToldAndNeverDone) {
    std::string shorter = m_data.substr(0, kSize - 1);
    std::string changed = m_data;
    // Flips one bit at byte 500001 and keeps the length, so only the checksum can tell.
    changed[kSize / 2] ^= 1;
    std::atomic<bool> stop{false};
    struct Case {
        const char* name;
        PieceReader reader;
        PieceCopyResult expected;
    };
    const Case cases[] = {
        {"a reader fails in the last piece", ReaderOf(m_data, kSize - 10),
         PieceCopyResult::ReadFailed},
        {"the data ends early", ReaderOf(shorter), PieceCopyResult::ReadFailed},
        {"a byte differs", ReaderOf(changed), PieceCopyResult::BadChecksum},
        {"stopped on the way", ReaderOf(m_data, kSize / 3, &stop), PieceCopyResult::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is shared by all cases, and the stopping reader leaves it raised.
        stop = false;
        PieceCopyRequest request = Request(3);
        request.stop = &stop;
        // Helpers get a copy of the same reader, so the failure comes whichever thread reaches the
        // offset.
        const auto outcome = CopyInPieces(
            c.reader, [&] { return c.reader; }, request);
        EXPECT_EQ(outcome.result, c.expected);
    }

    // A target that cannot be written names why.
    const platform::UniqueFd readOnly(::open((m_dir / "out").c_str(), O_RDONLY | O_CLOEXEC));
    // The reader and checksum are good here, leaving the read-only descriptor as the only cause of
    // failure; writing to one gives EBADF.
    PieceCopyRequest request = Request(2);
    request.target = readOnly.Get();
    const auto outcome = CopyInPieces(
        ReaderOf(m_data), [&] { return ReaderOf(m_data); }, request);
    EXPECT_EQ(outcome.result, PieceCopyResult::WriteFailed);
    EXPECT_EQ(outcome.writeErrno, EBADF);
}

}  // namespace
