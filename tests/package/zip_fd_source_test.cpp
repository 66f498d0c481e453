#include "sendora/package/zip_fd_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <string>

#include "package_builder.h"
#include "platform/unique_fd.h"

namespace {

using packagetest::ScratchDir;
using packagetest::WriteFile;

// Reads through the source as libzip does (seek, then read) and gives what came back.
std::string ReadAt(zip_source_t* source, zip_int64_t offset, zip_uint64_t length) {
    if (zip_source_seek(source, offset, SEEK_SET) != 0) return "<seek failed>";
    std::string bytes(length, '\0');
    const zip_int64_t got = zip_source_read(source, bytes.data(), length);
    if (got < 0) return "<read failed>";
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// Every piece comes back as the file holds it, whether it is served from what a short read
// fetched ahead, straddles its end, lies before it, or is long enough to be read directly;
// the end of the file gives short reads and then nothing.
TEST(FdSource, GivesEveryPieceAsTheFileHoldsIt) {
    const ScratchDir dir;
    std::string content;
    for (unsigned i = 0; content.size() < 5000; ++i) content += std::to_string(i * 2654435761u);
    WriteFile(dir / "data", content);
    const platform::UniqueFd fd(::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = sendora::MakeFdSource(fd.Get(), &error);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(zip_source_open(source), 0);
    const auto size = static_cast<zip_int64_t>(content.size());
    struct Piece {
        zip_int64_t offset;
        zip_uint64_t length;
    };
    for (const Piece& piece :
         {Piece{0, 30}, Piece{30, 8}, Piece{38, 400}, Piece{500, 100}, Piece{10, 20},
          Piece{1000, 3000}, Piece{1100, 10}, Piece{size - 40, 30}, Piece{size - 10, 30},
          Piece{size, 30}, Piece{0, static_cast<zip_uint64_t>(size)}}) {
        const std::size_t from = static_cast<std::size_t>(std::min(piece.offset, size));
        EXPECT_EQ(ReadAt(source, piece.offset, piece.length), content.substr(from, piece.length))
            << piece.offset << "+" << piece.length;
    }
    zip_stat_t stat;
    ASSERT_EQ(zip_source_stat(source, &stat), 0);
    EXPECT_EQ(stat.size, content.size());
    // The descriptor's own offset is left alone: other readers may share it.
    EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 0);
    zip_source_close(source);
    zip_source_free(source);
    zip_error_fini(&error);

    // Nothing to read from is refused at once.
    zip_error_init(&error);
    EXPECT_EQ(sendora::MakeFdSource(-1, &error), nullptr);
    const platform::UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(sendora::MakeFdSource(folder.Get(), &error), nullptr);
    zip_error_fini(&error);
}

}  // namespace
