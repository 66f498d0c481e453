/*
 * Checks how the package code names, creates, locks and removes its temporary folders, using real
 * directories on disk. The tests work inside a scratch directory where they need files, and change
 * TMPDIR or TZ through a guard that restores the old value at scope end. Naming and date
 * conversion are checked first as plain functions, then folder creation with fixed inputs, so
 * names can be predicted. The later tests cover the lock tied to the folder object, the choice of
 * base directory, and deletion that must not reach through symbolic links.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "package_builder.h"
#include "sendora/package/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using packagetest::ReadFile;
using packagetest::ScratchDir;
using packagetest::WriteFile;

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
  public:
    // A null value unsets the variable for the guard's lifetime, which is different from setting
    // it to an empty string.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = ::getenv(name)) {
            // Copied into a string because the buffer getenv returns may change once setenv or
            // unsetenv runs.
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
        ::tzset();
    }
    // An empty m_old means the variable did not exist before, so it is removed again rather than
    // left as an empty string. The time zone is reloaded here too, or later local-time conversions
    // could keep using the test's TZ.
    ~EnvGuard() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
        ::tzset();
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The date is printed with six decimals and the number follows with no separator or padding:
// 46000.750000 and 41 give 46000.75000041, and 0.333333 and 0 give 0.3333330.
TEST(TempFolder, NameFromDateAndRandomValue) {
    // 18:00 local time on 9 December 2025 with 41: the example name.
    EXPECT_EQ(sendora::FormatTempFolderName(46000.75, 41), "VPK46000.75000041");
    EXPECT_EQ(sendora::FormatTempFolderName(1.0 / 3.0, 0), "VPK0.3333330");
}

TEST(TempFolder, OleDateCountsLocalDaysSince1899) {
    struct Case {
        const char* tz;
        std::time_t utc;
        double expected;
    };
    // Whole days count from 30 December 1899, which puts 1970-01-01 at 25569. For the first row,
    // 1765303200 / 86400 = 20431.75, and adding 25569 gives 46000.75. In POSIX notation JST-9
    // means nine hours ahead of UTC, so an instant nine hours earlier shows the same local time.
    const Case cases[] = {
        {"UTC0", 1765303200, 46000.75},                  // 2025-12-09 18:00:00 UTC
        {"JST-9", 1765303200 - 9 * 3600, 46000.75},      // 18:00 in Tokyo
        {"UTC0", 0, 25569.0},                            // 1970-01-01 00:00:00
        {"UTC0", 951782400 + 1, 36585.0 + 1.0 / 86400},  // 2000-02-29 00:00:01
    };
    for (const auto& c : cases) {
        const EnvGuard tz("TZ", c.tz);
        EXPECT_DOUBLE_EQ(sendora::OleDateFromTime(c.utc), c.expected) << c.tz << " " << c.utc;
    }
}

TEST(TempFolder, CreateMakesPrivateEmptyFoldersWithFreshNames) {
    const ScratchDir dir;
    // The trailing slash must not end up doubled or kept in the result: the parent path is
    // compared with the scratch path below.
    const EnvGuard tmpdir("TMPDIR", (dir.Path().string() + "/").c_str());
    // With this mask a mkdir asking for 0700 yields 0500, so the exact 0700 checked below cannot
    // come from mkdir alone. The mask is process-wide, so it is put back before any assertion can
    // leave the test early.
    const mode_t oldMask = ::umask(0277);  // would leave a plain mkdir unwritable
    const sendora::TempFolder first = sendora::CreateTempFolder();
    const sendora::TempFolder second = sendora::CreateTempFolder();  // same second, other number
    ::umask(oldMask);

    ASSERT_FALSE(first.Empty());
    ASSERT_FALSE(second.Empty());
    EXPECT_NE(first.Path(), second.Path());
    for (const std::string& folder : {first.Path(), second.Path()}) {
        EXPECT_EQ(fs::path(folder).parent_path(), dir.Path());
        // Six decimals plus at least one digit of the appended number are required.
        EXPECT_TRUE(std::regex_match(fs::path(folder).filename().string(),
                                     std::regex(R"(VPK\d+\.\d{6}\d+)")))
            << folder;
        // lstat rather than stat, so a symbolic link to a directory would not pass as a folder.
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST(TempFolder, ExistingNameFailsAndParentsAreMade) {
    const ScratchDir dir;
    const std::string base = dir / "a/b";
    const sendora::TempFolder made = sendora::MakeTempFolder(base, 46000.75, 41);
    const std::string path = made.Path();
    EXPECT_EQ(path, base + "/VPK46000.75000041");
    ASSERT_TRUE(fs::is_directory(path));
    WriteFile(fs::path(path) / "keep", "x");

    // The same date and number give the same name, and a name already in use is a failure, not a
    // folder to reuse.
    EXPECT_TRUE(sendora::MakeTempFolder(base, 46000.75, 41).Empty());
    EXPECT_EQ(ReadFile(fs::path(path) / "keep"), "x");  // the existing folder is left alone

    // This is the name that 1.0 and 42 produce, so a regular file blocks creation just as a folder
    // does.
    WriteFile(dir / "VPK1.00000042", "a file");
    EXPECT_TRUE(sendora::MakeTempFolder(dir.Path().string(), 1.0, 42).Empty());
}

// The run's lock lives as long as its folder object: another holder is kept out meanwhile,
// and the folder goes with the object (once, also after a move).
TEST(TempFolder, IsHeldWhileTheObjectLivesAndRemovedWithIt) {
    const ScratchDir dir;
    sendora::TempFolder folder = sendora::MakeTempFolder(dir.Path().string(), 46000.75, 41);
    const std::string path = folder.Path();
    ASSERT_FALSE(path.empty());
    WriteFile(fs::path(path) / "Ship.VX3", "data");
    platform::UniqueFd other;
    EXPECT_EQ(sendora::LockTempFolder(path, &other), sendora::FolderLock::Busy);

    // The lock travels with the move: the source becomes empty, yet the path still reports Busy
    // because the new owner holds it.
    sendora::TempFolder moved = std::move(folder);
    EXPECT_TRUE(folder.Empty());
    EXPECT_EQ(moved.Path(), path);
    EXPECT_EQ(sendora::LockTempFolder(path, &other), sendora::FolderLock::Busy);
    EXPECT_TRUE(moved.Remove());
    EXPECT_FALSE(fs::exists(path));

    fs::create_directory(path);  // a folder nobody holds: free to take
    EXPECT_EQ(sendora::LockTempFolder(path, &other), sendora::FolderLock::Taken);
    // The link's name has the usual form and its target is a real folder that `other` now holds.
    // The answer is still NotOurs rather than Busy, so the link itself is judged, not what it
    // points to.
    fs::create_directory_symlink(path, dir.Path() / "VPK2.0000001");
    platform::UniqueFd link;
    EXPECT_EQ(sendora::LockTempFolder((dir.Path() / "VPK2.0000001").string(), &link),
              sendora::FolderLock::NotOurs);
}

TEST(TempFolder, BaseAndLimits) {
    {
        // A relative TMPDIR is ignored in favour of /tmp, as is an unset one; an absolute value is
        // used with its trailing slashes stripped. The separate blocks restore the variable before
        // the next case.
        const EnvGuard tmpdir("TMPDIR", "relative/tmp");
        EXPECT_EQ(sendora::GetTempFolderBase(), "/tmp");
    }
    {
        const EnvGuard tmpdir("TMPDIR", nullptr);
        EXPECT_EQ(sendora::GetTempFolderBase(), "/tmp");
    }
    {
        const EnvGuard tmpdir("TMPDIR", "/var/tmp//");
        EXPECT_EQ(sendora::GetTempFolderBase(), "/var/tmp");
    }
    const ScratchDir dir;
    // Slash and folder name add 18 characters, so the full path exceeds 258. The refusal must come
    // before parent directories are made, hence the check that the base does not exist.
    const std::string longBase = dir.Path().string() + "/" + std::string(240, 'x');
    EXPECT_TRUE(sendora::MakeTempFolder(longBase, 46000.75, 41).Empty());
    EXPECT_FALSE(fs::exists(longBase));
    EXPECT_TRUE(sendora::MakeTempFolder("", 46000.75, 41).Empty());
}

TEST(TempFolder, RemoveDeletesTheTreeButNoLinkTarget) {
    const ScratchDir dir;
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(outside / "inner");
    WriteFile(outside / "precious.txt", "keep me");
    WriteFile(outside / "inner" / "also.txt", "keep me too");

    const fs::path folder = dir.Path() / "VPK1.0000001";
    fs::create_directories(folder / "sub" / "deeper");
    WriteFile(folder / "Ship.VX3", "data");
    WriteFile(folder / "sub" / "deeper" / "x.txt", "data");
    // One link sits at the top level and one deeper, so both a file link and a directory link met
    // during the recursion must be unlinked without touching their targets.
    fs::create_symlink(outside / "precious.txt", folder / "file-link");
    fs::create_directory_symlink(outside, folder / "sub" / "dir-link");

    EXPECT_TRUE(sendora::RemoveTempFolder(folder.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep me");
    EXPECT_EQ(ReadFile(outside / "inner" / "also.txt"), "keep me too");
}

TEST(TempFolder, RemoveOfALinkRemovesOnlyTheLink) {
    const ScratchDir dir;
    fs::create_directory(dir.Path() / "target");
    WriteFile(dir.Path() / "target" / "file", "keep");
    fs::create_directory_symlink(dir.Path() / "target", dir.Path() / "link");

    EXPECT_TRUE(sendora::RemoveTempFolder(dir / "link"));
    // symlink_status looks at the link itself; plain exists would follow it and report on the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "link")));
    EXPECT_EQ(ReadFile(dir.Path() / "target" / "file"), "keep");

    // Nothing to remove counts as success, for an empty path as well as a missing one.
    EXPECT_TRUE(sendora::RemoveTempFolder(""));
    EXPECT_TRUE(sendora::RemoveTempFolder(dir / "missing"));
}

}  // namespace
