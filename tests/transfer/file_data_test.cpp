// The data part of a printer file as the sender gets it: the same bytes whether the file is
// small enough to be read or large enough to be mapped, and nothing for a range the file does
// not hold.
#include "sendora/transfer/file_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace sendora {
namespace {

class FileDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char path[] = "/tmp/file-data-test.XXXXXX";
        m_fd = ::mkstemp(path);
        ASSERT_GE(m_fd, 0);
        ::unlink(path);  // the open descriptor is all the test needs
    }
    void TearDown() override {
        if (m_fd >= 0) ::close(m_fd);
    }

    // A file of `size` bytes whose every byte differs from its neighbours.
    std::vector<std::uint8_t> Fill(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        EXPECT_EQ(::pwrite(m_fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
        return bytes;
    }

    int m_fd = -1;
};

TEST_F(FileDataTest, GivesTheBytesAfterTheHeaderWhetherReadOrMapped) {
    struct Case {
        std::size_t fileSize;
        std::uint64_t offset;
        bool mapped;
    } const cases[] = {
        {64 + 1, 64, false},
        {64 + 20480, 64, false},
        {128 + FileData::kReadAtMost, 128, false},
        {64 + FileData::kReadAtMost + 1, 64, true},
        {64 + 3 * FileData::kReadAtMost + 4095, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        ASSERT_EQ(::ftruncate(m_fd, 0), 0);
        const std::vector<std::uint8_t> bytes = Fill(c.fileSize);
        const std::size_t length = c.fileSize - c.offset;
        std::optional<FileData> data = FileData::Load(m_fd, c.offset, length);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->IsMapped(), c.mapped);
        ASSERT_EQ(data->Size(), length);
        EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(c.offset), bytes.end(),
                               data->Data()));
        // Moving keeps the bytes where they are and leaves nothing to free twice.
        const FileData moved(std::move(*data));
        EXPECT_EQ(moved.Size(), length);
        EXPECT_EQ(moved.Data()[length - 1], bytes.back());
    }
}

TEST_F(FileDataTest, RefusesARangeTheFileDoesNotHold) {
    Fill(64 + 100);
    EXPECT_FALSE(FileData::Load(m_fd, 64, 101).has_value());
    EXPECT_FALSE(FileData::Load(m_fd, 165, 1).has_value());
    EXPECT_FALSE(FileData::Load(m_fd, 64, 0).has_value());
    EXPECT_FALSE(FileData::Load(-1, 64, 10).has_value());
    // A large announced length in a small file is refused before anything is allocated.
    EXPECT_FALSE(FileData::Load(m_fd, 64, std::size_t{1} << 40).has_value());
    EXPECT_TRUE(FileData::Load(m_fd, 64, 100).has_value());
}

}  // namespace
}  // namespace sendora
