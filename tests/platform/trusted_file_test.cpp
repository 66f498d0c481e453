// The trust check for administrator-installed files: which files and folders count, and why
// the others do not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_io.h"
#include "platform/process_configuration.h"
#include "platform/system_root.h"
#include "platform/trusted_file.h"
#include "testsupport/temp_system_root.h"

namespace {

namespace fs = std::filesystem;

// Owners a case gives its file or folder. As root the test hands out made-up ids; as a normal
// user it can only own things itself, so it plays the system root's owner and the cases that
// need another owner are skipped.
enum class Owner { Root, RootOwner, Stranger };

// What stands at the name the check is given.
enum class Kind { File, LinkToFile, Fifo, Folder };

struct Case {
    const char* what;
    Owner fileOwner;
    mode_t fileMode;
    Kind kind;
    Owner folderOwner;
    mode_t folderMode;
    bool folderIsLink;
    const char* refusal;  // nullptr: the file counts; else a piece of the cause
};

const Case kCases[] = {
    {"root's file in root's folder", Owner::Root, 0644, Kind::File, Owner::Root, 0755, false,
     nullptr},
    {"read-only file", Owner::Root, 0444, Kind::File, Owner::Root, 0755, false, nullptr},
    {"the system root's owner's", Owner::RootOwner, 0600, Kind::File, Owner::RootOwner, 0700, false,
     nullptr},
    {"mixed trusted owners", Owner::RootOwner, 0644, Kind::File, Owner::Root, 0755, false, nullptr},
    {"another user's file", Owner::Stranger, 0644, Kind::File, Owner::Root, 0755, false,
     "owned by user"},
    {"world-writable file", Owner::Root, 0666, Kind::File, Owner::Root, 0755, false,
     "writable by others"},
    {"group-writable file", Owner::Root, 0664, Kind::File, Owner::Root, 0755, false,
     "writable by its group"},
    {"world-writable folder", Owner::Root, 0644, Kind::File, Owner::Root, 0777, false,
     "writable by others"},
    {"sticky world-writable folder", Owner::Root, 0644, Kind::File, Owner::Root, 01777, false,
     "writable by others"},
    {"group-writable folder", Owner::Root, 0644, Kind::File, Owner::Root, 0775, false,
     "writable by its group"},
    {"another user's folder", Owner::Root, 0644, Kind::File, Owner::Stranger, 0755, false,
     "owned by user"},
    {"link to a trusted file", Owner::Root, 0644, Kind::LinkToFile, Owner::Root, 0755, false,
     "symbolic link"},
    {"trusted file in a linked folder", Owner::Root, 0644, Kind::File, Owner::Root, 0755, true,
     "symbolic link"},
    {"FIFO", Owner::Root, 0644, Kind::Fifo, Owner::Root, 0755, false, "not a regular file"},
    {"folder in a file's place", Owner::Root, 0755, Kind::Folder, Owner::Root, 0755, false,
     "not a regular file"},
};

class TrustedFileTest : public ::testing::Test {
  protected:
    bool m_root = ::geteuid() == 0;
    uid_t m_rootOwner = m_root ? 4242 : ::geteuid();

    // The id for an owner, or false when this user cannot give it.
    bool Uid(Owner owner, uid_t& uid) const {
        switch (owner) {
            case Owner::Root:
                uid = 0;
                return m_root;
            case Owner::RootOwner:
                uid = m_rootOwner;
                return true;
            case Owner::Stranger:
                uid = 4343;
                return m_root;
        }
        return false;
    }
};

TEST_F(TrustedFileTest, OnlyFilesNobodyElseCouldHaveWrittenCount) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        uid_t fileUid = 0;
        uid_t folderUid = 0;
        if (!Uid(c.fileOwner, fileUid) || !Uid(c.folderOwner, folderUid)) continue;
        testsupport::TempSystemRoot scratch;
        const fs::path real = scratch.Root() / "real.d";
        const fs::path folder = c.folderIsLink ? scratch.Root() / "linked.d" : real;
        ASSERT_TRUE(fs::create_directory(real));
        // The link's target is itself a trusted file, so only the link can be the cause.
        const fs::path target = scratch.Root() / "target.reg";
        scratch.WriteFile(target, "content\n");
        const fs::path file = real / "10-package.reg";
        switch (c.kind) {
            case Kind::File:
                scratch.WriteFile(file, "content\n");
                break;
            case Kind::LinkToFile:
                fs::create_symlink(target, file);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
                break;
            case Kind::Folder:
                ASSERT_TRUE(fs::create_directory(file));
                break;
        }
        if (c.folderIsLink) fs::create_directory_symlink(real, folder);
        ASSERT_EQ(::lchown(file.c_str(), fileUid, static_cast<gid_t>(-1)), 0);
        if (c.kind != Kind::LinkToFile) {
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        ASSERT_EQ(::chown(real.c_str(), folderUid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(real.c_str(), c.folderMode), 0);

        std::string cause;
        platform::UniqueFd dir = platform::OpenTrustedFolder(folder, m_rootOwner, cause);
        platform::UniqueFd fd;
        if (dir.Valid()) {
            fd = platform::OpenTrustedFileAt(dir.Get(), folder, file.filename().string(),
                                             m_rootOwner, cause);
        }
        if (c.refusal == nullptr) {
            ASSERT_TRUE(fd.Valid()) << cause;
            EXPECT_EQ(cause, "");
            std::string content;
            EXPECT_EQ(platform::ReadOpenedFile(fd.Get(), file, 1024, content, nullptr),
                      platform::ReadFileResult::Ok);
            EXPECT_EQ(content, "content\n");
        } else {
            EXPECT_FALSE(fd.Valid());
            EXPECT_NE(cause.find(c.refusal), std::string::npos) << cause;
            // The cause names what was refused: the folder for a folder rule, else the file.
            EXPECT_EQ(cause.rfind(dir.Valid() ? file.string() : folder.string(), 0), 0u) << cause;
        }
        ::chmod(real.c_str(), 0755);  // lets the fixture remove everything
    }
}

TEST_F(TrustedFileTest, OneCallTrustsRootAndTheSystemRootsOwner) {
    testsupport::TempSystemRoot scratch;
    uid_t owner = 0;
    ASSERT_TRUE(Uid(Owner::RootOwner, owner));
    ASSERT_EQ(::chown(scratch.Root().c_str(), owner, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(platform::SystemRootOwner(), owner);
    const fs::path file = scratch.Root() / "keys.d" / "admin.pub";
    scratch.WriteFile(file, "key\n");
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    std::string cause;
    EXPECT_TRUE(platform::OpenTrustedFile(file, cause).Valid()) << cause;
    ASSERT_EQ(::chmod(file.c_str(), 0646), 0);
    EXPECT_FALSE(platform::OpenTrustedFile(file, cause).Valid());
    EXPECT_NE(cause.find("writable by others"), std::string::npos) << cause;
    EXPECT_FALSE(platform::OpenTrustedFile(scratch.Root() / "keys.d" / "none.pub", cause).Valid());
    EXPECT_NE(cause.find("cannot open"), std::string::npos) << cause;

    // A root that cannot be looked at leaves only root trusted.
    ::setenv("SENDORA_SYSTEM_ROOT", (scratch.Root() / "missing").c_str(), 1);
    platform::RereadConfigurationForTesting();
    EXPECT_EQ(platform::SystemRootOwner(), 0u);
}

}  // namespace
