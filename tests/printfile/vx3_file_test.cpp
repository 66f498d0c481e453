#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sendora/printfile/vx3_file.h"
#include "tests/package/package_builder.h"

namespace {

using packagetest::ScratchDir;
using packagetest::WriteFile;
using sendora::CVx3File;
using sendora::Vx3Status;

// Bytes 0..n-1 of the file are 0x40 + i (byte 1 is then set by each case), so every header
// byte read from the file can be told from a default.
std::string Pattern(std::size_t size, std::uint8_t headerLength) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(0x40 + (i % 0x80));
    }
    if (size > 1) {
        bytes[1] = static_cast<char>(headerLength);
    }
    return bytes;
}

TEST(Vx3File, ReadsTheFieldsLittleEndian) {
    const ScratchDir dir;
    std::string bytes(100, '\0');
    bytes[1] = 64;
    bytes[2] = 0x34;
    bytes[3] = 0x12;
    bytes[6] = 3;  // a 3 in byte 6 is not the kind
    bytes[7] = 3;
    bytes[16] = 0x00;
    bytes[17] = 0x10;
    WriteFile(dir / "Ship.VX3", bytes);

    const CVx3File file(dir / "Ship.VX3");
    ASSERT_TRUE(file.IsUsable());
    EXPECT_EQ(file.Header().modelId(), 0x1234);
    EXPECT_EQ(file.Header().fileKind(), 3);
    EXPECT_EQ(file.Header().dataLength(), 4096u);
    EXPECT_EQ(file.Header().headerLength(), 64);
    EXPECT_EQ(file.GetFileName(), "Ship.VX3");

    bytes[7] = 0;
    WriteFile(dir / "Other.VX3", bytes);
    EXPECT_EQ(CVx3File(dir / "Other.VX3").Header().fileKind(), 0);
}

// How many bytes come from the file, for each header length and file size; the rest of the
// record keeps the defaults (0x90, 64, then zeros).
TEST(Vx3File, HeaderLengthDecidesWhatIsRead) {
    struct Case {
        std::uint8_t headerLength;
        std::size_t fileSize;
        std::size_t bytesFromFile;
    };
    const Case cases[] = {
        {64, 200, 64}, {128, 200, 128},
        {80, 200, 80}, {64, 10, 10},  // short file: no error, defaults behind
        {100, 70, 70},                // short extension
        {64, 1, 1},                   // byte 1 never read: headerLength stays 64
        {64, 0, 0},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        const std::string bytes = Pattern(c.fileSize, c.headerLength);
        WriteFile(dir / "f.VX3", bytes);
        const CVx3File file(dir / "f.VX3");
        ASSERT_TRUE(file.IsUsable()) << int(c.headerLength) << "/" << c.fileSize;
        const auto& record = file.Header().bytes;
        for (std::size_t i = 0; i < record.size(); ++i) {
            std::uint8_t expected = i == 0 ? 0x90 : i == 1 ? 64 : 0;
            if (i < c.bytesFromFile) {
                expected = static_cast<std::uint8_t>(bytes[i]);
            }
            ASSERT_EQ(record[i], expected)
                << "byte " << i << ", case " << int(c.headerLength) << "/" << c.fileSize;
        }
    }
}

TEST(Vx3File, PositionStartsAtZeroAndDataFollowsTheHeader) {
    const ScratchDir dir;
    const std::string data = "label data";
    WriteFile(dir / "a.VX3", packagetest::PrinterFile(80, 7, 0, data));

    CVx3File file(dir / "a.VX3");
    ASSERT_TRUE(file.IsUsable());
    std::vector<std::uint8_t> first(2);
    ASSERT_EQ(file.Read(first), 2u);
    EXPECT_EQ(first[1], 80);  // read from offset 0

    ASSERT_TRUE(file.Seek(file.Header().headerLength()));
    std::vector<std::uint8_t> body(file.Header().dataLength() + 5);  // asks past the end
    EXPECT_EQ(file.Read(body), data.size());
    EXPECT_EQ(std::string(body.begin(), body.begin() + data.size()), data);
    EXPECT_EQ(file.GetLength(), 80u + data.size());

    file.Close();
    EXPECT_FALSE(file.Read(body).has_value());
    EXPECT_FALSE(file.Seek(0));
}

TEST(Vx3File, UnusableFiles) {
    const ScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "Folder.VX3");
    ASSERT_EQ(::mkfifo((dir / "Pipe.VX3").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string content;  // written unless empty
        Vx3Status status;
    };
    const Case cases[] = {
        {"Low.VX3", Pattern(100, 63), Vx3Status::BadHeaderLength},
        {"Zero.VX3", Pattern(100, 0), Vx3Status::BadHeaderLength},
        {"High.VX3", Pattern(200, 129), Vx3Status::BadHeaderLength},
        {"Max.VX3", Pattern(300, 255), Vx3Status::BadHeaderLength},
        {"Missing.VX3", "", Vx3Status::OpenFailed},
        {"Folder.VX3", "", Vx3Status::NotAFile},
        {"Pipe.VX3", "", Vx3Status::NotAFile},  // must not hang waiting for a writer
    };
    for (const auto& c : cases) {
        if (!c.content.empty()) {
            WriteFile(dir / c.name, c.content);
        }
        const CVx3File file(dir / c.name);
        EXPECT_FALSE(file.IsUsable()) << c.name;
        EXPECT_EQ(file.Status(), c.status) << c.name;
    }
}

// Whether the file holds the data its header announces: header length plus dataLength (a
// signed 32-bit count; below 1 announces nothing) against the file's size.
TEST(Vx3File, ReportsAHeaderThatAnnouncesMoreThanTheFileHolds) {
    struct Case {
        std::uint8_t headerLength;
        std::uint32_t dataLength;
        std::size_t fileSize;
        bool holds;
    };
    const Case cases[] = {
        {64, 36, 100, true},           {64, 37, 100, false},        {128, 72, 200, true},
        {128, 73, 200, false},         {64, 0, 64, true},           {64, 0x80000000u, 64, true},
        {64, 0x7FFFFFFFu, 127, false}, {64, 0xFFFFFFFFu, 64, true},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        std::string bytes(c.fileSize, '\0');
        bytes[1] = static_cast<char>(c.headerLength);
        for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<char>(c.dataLength >> (8 * i));
        WriteFile(dir / "f.VX3", bytes);
        const CVx3File file(dir / "f.VX3");
        ASSERT_TRUE(file.IsUsable());
        EXPECT_EQ(file.HoldsAnnouncedData(), c.holds)
            << int(c.headerLength) << "+" << c.dataLength << " in " << c.fileSize;
    }
}

}  // namespace
