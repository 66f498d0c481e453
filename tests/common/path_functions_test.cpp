/*
 * Feeds tables of inputs to the path helpers and names the input of a failing row. The text
 * helpers get made-up paths, while PathExists works on a real temporary folder and GetProgramPath
 * on the running test program. The program path has a process-wide override, which a test must
 * lift again, or later calls would keep answering with it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sendora/common/path_functions.h"

namespace {

namespace fs = std::filesystem;
using sendora::PathStatus;

struct TwoTexts {
    const char* input;
    const char* expected;
};

// The text before the last separator of either kind is returned, but two separators in a row at
// that place leave the input whole, as "a//b" shows. Text without a separator also comes back
// whole, so a result alone does not prove that there was a folder.
TEST(PathFunctions, GetFolderPart) {
    const TwoTexts cases[] = {
        {"/opt/sendora/sendora", "/opt/sendora"},
        {"/sendora", ""},  // so that "" + "/" + name is "/name" again
        {"sendora", "sendora"},
        {"C:\\Tools\\Sendora.exe", "C:\\Tools"},
        {"a/b\\c", "a/b"},  // the later separator wins
        {"a\\b/c", "a\\b"},
        {"//server", "//server"},  // a separator before the last one: unchanged
        {"a//b", "a//b"},
        {"dir/", "dir"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::GetFolderPart(c.input), c.expected) << c.input;
    }
}

// A colon ends the prefix here too, so "C:labels.vpk" gives "labels.vpk"; a separator at the end
// gives an empty name.
TEST(PathFunctions, GetFileNamePart) {
    const TwoTexts cases[] = {
        {"/home/ann/labels.vpk", "labels.vpk"},
        {"C:\\data\\labels.vpk", "labels.vpk"},
        {"C:labels.vpk", "labels.vpk"},
        {"a/b\\c:d.vpk", "d.vpk"},
        {"labels.vpk", "labels.vpk"},
        {"dir/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::GetFileNamePart(c.input), c.expected) << c.input;
    }
}

TEST(PathFunctions, ReplaceFileNamePartKeepsTheLimit) {
    using namespace std::string_literals;
    // One slash, 253 letters and the five bytes of "/prog" make 259, so "prog" just fits while
    // "progs" makes 260 and is TooLong.
    const std::string base = "/" + std::string(253, 'd') + "/prog";  // 259 bytes
    ASSERT_EQ(base.size(), sendora::kMaxPathBytes);

    struct Case {
        std::string path;
        // nullopt keeps the file name, whereas an empty text removes it and leaves the folder with
        // its slash.
        std::optional<std::string> replacement;
        PathStatus status;
        std::string expected;
    };
    const Case cases[] = {
        {"/opt/app/sendora", std::nullopt, PathStatus::Ok, "/opt/app/sendora"},
        {"/opt/app/sendora", "", PathStatus::Ok, "/opt/app/"},
        {"/opt/app/sendora", "Sendora.ini", PathStatus::Ok, "/opt/app/Sendora.ini"},
        {"/opt/app/sendora", "ab\0cd"s, PathStatus::Ok, "/opt/app/ab"},   // cut at the NUL
        {"/opt/we:ird/send\\ora", "x", PathStatus::Ok, "/opt/we:ird/x"},  // only '/' separates
        {base, std::nullopt, PathStatus::Ok, base},
        {base, "prog", PathStatus::Ok, base},
        {base, "progs", PathStatus::TooLong, ""},
        {base + "x", std::nullopt, PathStatus::TooLong, ""},
    };
    for (const auto& c : cases) {
        // The view covers the row's whole string, so the bytes behind an embedded NUL do reach the
        // function.
        const auto result = sendora::ReplaceFileNamePart(
            c.path, c.replacement ? std::optional<std::string_view>(*c.replacement) : std::nullopt);
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.path, c.expected) << c.path;
    }
}

TEST(PathFunctions, GetProgramPathNamesThisProgram) {
    const auto full = sendora::GetProgramPath();
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.path.front(), '/');
    // Tied to the name of the test executable: renaming it breaks this check and the one in the
    // hook test.
    EXPECT_EQ(sendora::GetFileNamePart(full.path), "common_tests");
    EXPECT_TRUE(fs::is_regular_file(full.path));

    const auto folder = sendora::GetProgramPath("");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.path, sendora::GetFolderPart(full.path) + "/");
}

TEST(PathFunctions, GetProgramPathTestHook) {
    sendora::SetProgramPathForTesting("/srv/kiosk/sendora");
    EXPECT_EQ(sendora::GetProgramPath("Sendora.ini").path, "/srv/kiosk/Sendora.ini");
    // These 301 bytes show that the limit of 259 holds for the program path itself, with no file
    // name to add.
    sendora::SetProgramPathForTesting("/" + std::string(300, 'x'));
    EXPECT_EQ(sendora::GetProgramPath().status, PathStatus::TooLong);
    sendora::SetProgramPathForTesting(std::nullopt);
    EXPECT_EQ(sendora::GetFileNamePart(sendora::GetProgramPath().path), "common_tests");
}

TEST(PathFunctions, MatchesWildcard) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // The pattern has to cover the whole name, hence "labels.vpkx" fails for "*.vpk". A star may
    // stand for nothing, as "*" against the empty name shows.
    const Case cases[] = {
        {"labels.vpk", "*.vpk", true},
        {"LABELS.VPK", "*.vpk", true},
        {"labels.vpkx", "*.vpk", false},
        {"labels.vp", "*.vpk", false},
        {"a.vpk", "?.vpk", true},
        {"ab.vpk", "?.vpk", false},
        {"", "*", true},
        {"x", "", false},
        {"abc", "a*c*", true},
        {"Plan.vx3old", "*.VX3", false},
        // Many stars against a long near-miss must stay fast and still answer.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::MatchesWildcard(c.name, c.pattern), c.matches)
            << c.name << " ~ " << c.pattern;
    }
}

class PathExistsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pathexists.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directory(m_dir / "empty");
        fs::create_directory(m_dir / "packages");
        std::ofstream(m_dir / "packages" / "Label.VPK") << "x";
        // The link is there but its target is not, so a check that follows links has to answer no.
        fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

TEST_F(PathExistsTest, FilesFoldersAndPatterns) {
    const std::string d = m_dir.string();
    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {
        {d + "/packages/Label.VPK", true},
        {d + "/packages", true},
        {d + "/packages/label.vpk", false},  // a plain path is exact, as the file system is
        {d + "/packages/missing.vpk", false},
        {d + "/dangling", false},
        {"", false},
        {d + "/packages/*.vpk", true},  // patterns ignore case, as the file finder did
        {d + "/packages/L?bel.*", true},
        {d + "/packages/*.vx3", false},
        {d + "/empty/*", false},  // "." and ".." are not matches
        {d + "/missing/*", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::PathExists(c.path), c.exists) << c.path;
    }
}

}  // namespace
