/*
 * Fills a folder with more usable files than may stay open, mixes in entries that must be skipped,
 * and checks what ReadPrinterFiles makes of the list. Two lists grow side by side: paths is the
 * input, and usable is the expected result in the same order. Open descriptors are counted before
 * the call, while the results are alive and after they are gone, so the results must stay inside
 * their own block.
 */
#include "sendora/job/send_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/transfer/transfer_test_support.h"

#include "testsupport/open_descriptors.h"

namespace {

namespace fs = std::filesystem;

using testsupport::OpenDescriptors;

class ReadPrinterFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a string that can be
        // written to.
        std::string pattern = (fs::temp_directory_path() / "send-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

// Many files are opened on two threads, yet the headers come back in the package's order,
// files that cannot be used and names of other kinds are left out, and only the first
// kMaxFilesKeptOpen usable files stay open.
TEST_F(ReadPrinterFilesTest, ManyFilesKeepTheirOrderAndOnlyTheFirstStayOpen) {
    // Going past the limit by 60 leaves usable files on both sides of it, even after the three
    // broken ones are taken out.
    constexpr std::size_t kFiles = sendora::kMaxFilesKeptOpen + 60;
    const std::vector<std::size_t> broken = {5, 100, kFiles - 3};
    std::vector<std::string> paths;
    std::vector<std::string> usable;
    for (std::size_t i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%03zu.vx3", i);
        paths.push_back((m_dir / name).string());
        const bool isBroken = std::find(broken.begin(), broken.end(), i) != broken.end();
        if (isBroken) {
            fs::create_directory(paths.back());  // matches the pattern, but is no file
        } else {
            transfertest::WriteBytes(
                paths.back(),
                transfertest::PrinterFile(transfertest::kModelA, static_cast<std::uint8_t>(i % 5),
                                          std::string(100 + i, 'd')));
            usable.push_back(paths.back());
        }
        if (i == 50) {
            // The content is a valid printer file, so the name is the sole reason for leaving it
            // out.
            paths.push_back((m_dir / "Notes.txt").string());
            transfertest::WriteBytes(paths.back(),
                                     transfertest::PrinterFile(transfertest::kModelA, 1, "x"));
        }
    }

    const int before = OpenDescriptors();
    {
        const std::vector<sendora::PrinterFileInfo> infos = sendora::ReadPrinterFiles(paths);
        ASSERT_EQ(infos.size(), usable.size());
        std::size_t open = 0;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(infos[i].path, usable[i]);
            EXPECT_EQ(infos[i].file != nullptr, i < sendora::kMaxFilesKeptOpen) << i;
            if (infos[i].file) ++open;
            // The number comes from the file's name, as the skipped files shift the positions:
            // usable[5] is F006.vx3, which must have kind 1 and length 106.
            const std::size_t number = std::stoul(fs::path(usable[i]).stem().string().substr(1));
            EXPECT_EQ(infos[i].modelId, transfertest::kModelA);
            EXPECT_EQ(infos[i].kind, number % 5) << usable[i];
            EXPECT_EQ(infos[i].dataLength, 100 + number) << usable[i];
        }
        // Every file held by the results accounts for one descriptor, so a file that was opened
        // and then neither kept nor closed would show up here.
        EXPECT_EQ(OpenDescriptors() - before, static_cast<int>(open));
    }
    // The results are destroyed at the end of the block, and the count must return to where it
    // began.
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
