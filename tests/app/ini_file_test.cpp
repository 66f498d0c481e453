// The INI reader facing files that are not what they claim: each gives a clear status and the
// default text, never a hang or a huge read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/utf8.h"
#include "sendora/app/ini_file.h"

namespace fs = std::filesystem;

namespace {

using sendora::IniFileStatus;

// Gives each test an empty folder of its own and removes it afterwards.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("sendora-ini-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Replaces any earlier Sendora.ini and returns its path, so a call can stand directly as the
    // argument of the reader.
    std::string Write(const std::string& content) const {
        const fs::path path = m_folder / "Sendora.ini";
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path m_folder;
};

TEST_F(IniFileTest, FilesThatAreNotUsableTextGiveTheirStatusAndTheDefault) {
    struct Case {
        const char* what;
        // Building the file is delayed until its case runs, because several cases share one file
        // name and the folder is emptied between them.
        std::function<std::string()> make;  // returns the path to read
        IniFileStatus status;
    };
    // Several cases hold a proper section and key in front of or around the bad part, so the
    // reader must reject the file as a whole instead of returning what it could find. The NUL case
    // passes its length, 17 = 6 for the section line, 8 for "MainMsg=" and 3 for the value, since
    // a plain literal would end at the NUL.
    const Case cases[] = {
        {"a FIFO without a writer (would block a plain open)",
         [this] {
             const std::string path = (m_folder / "fifo.ini").string();
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         IniFileStatus::NotAFile},
        {"a character device", [] { return std::string("/dev/zero"); }, IniFileStatus::NotAFile},
        {"a folder",
         [this] {
             fs::create_directories(m_folder / "dir.ini");
             return (m_folder / "dir.ini").string();
         },
         IniFileStatus::NotAFile},
        {"over the size limit (sparse)",
         [this] {
             const std::string path = Write("[MSG]\nMainMsg=x\n");
             // Extends the file to one byte over the limit without writing the data, so the test
             // stays quick; the added part reads as zeros, yet the expected status is TooLarge and
             // not InvalidText.
             fs::resize_file(path, sendora::kMaxIniFileBytes + 1);
             return path;
         },
         IniFileStatus::TooLarge},
        {"an overlong encoding", [this] { return Write("[MSG]\nMainMsg=\xC0\xAF\n"); },
         IniFileStatus::InvalidText},
        {"a surrogate", [this] { return Write("[MSG]\nMainMsg=\xED\xA0\x80\n"); },
         IniFileStatus::InvalidText},
        {"a cut character", [this] { return Write("[MSG]\nMainMsg=\xE3\x81"); },
         IniFileStatus::InvalidText},
        {"a NUL byte", [this] { return Write(std::string("[MSG]\nMainMsg=a\0b\n", 17)); },
         IniFileStatus::InvalidText},
        {"no file", [this] { return (m_folder / "gone.ini").string(); }, IniFileStatus::Missing},
    };
    for (const Case& c : cases) {
        const std::string path = c.make();
        // The default differs from every value in the files, so getting it back proves that no
        // file content leaked through.
        const sendora::IniRead read =
            sendora::GetPrivateProfileString(path, "MSG", "MainMsg", "template", 260);
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(read.text, "template") << c.what;
        // Clears FIFOs, folders and oversized files alike, so no case sees what an earlier one
        // left.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
}

TEST_F(IniFileTest, AFileAtTheLimitIsStillRead) {
    // The final semicolon opens a comment line, which takes up all the filler added next; the file
    // stays well-formed while its size is exactly the limit.
    std::string content = "[MSG]\nMainMsg=\xE6\x97\xA5\xE6\x9C\xAC\n;";
    content.resize(sendora::kMaxIniFileBytes, 'x');
    const sendora::IniRead read =
        sendora::GetPrivateProfileString(Write(content), "MSG", "MainMsg", "", 260);
    EXPECT_EQ(read.status, IniFileStatus::Read);
    EXPECT_EQ(read.text, "\xE6\x97\xA5\xE6\x9C\xAC");
}

// The samples sit on the edges of the encoding: U+10FFFF is the last code point accepted, and F4
// 90 80 80 would be the one after it.
TEST(Utf8, TellsWellFormedTextFromTheRest) {
    EXPECT_TRUE(platform::IsValidUtf8(""));
    EXPECT_TRUE(platform::IsValidUtf8("plain"));
    EXPECT_TRUE(platform::IsValidUtf8("\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"));  // é あ 😀
    EXPECT_TRUE(platform::IsValidUtf8("\xF4\x8F\xBF\xBF"));                      // U+10FFFF
    // Covers a lone continuation byte, overlong forms of two, three and four bytes, values above
    // the range, a missing and a wrong continuation byte, and a surrogate.
    for (const char* bad :
         {"\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
          "\xF5\x80\x80\x80", "\xC3", "\xC3\x28", "\xED\xBF\xBF"}) {
        // Prints the sample in escaped form, as the raw bytes would be unreadable in the log.
        EXPECT_FALSE(platform::IsValidUtf8(bad)) << ::testing::PrintToString(std::string(bad));
    }
}

}  // namespace
