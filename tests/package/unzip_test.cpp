#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zip.h>
#include <csignal>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "package_builder.h"
#include "sendora/package/package_unzipper.h"

namespace {

namespace fs = std::filesystem;
using packagetest::BuildZip;
using packagetest::ReadFile;
using packagetest::ScratchDir;
using packagetest::WriteFile;
using packagetest::ZipEntry;
using sendora::PackageUnzipper;
using sendora::UnzipStatus;
using Kind = ZipEntry::Kind;

class UnzipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_package = m_dir / "Labels.VPK";
        m_dest = m_dir / "dest";
        fs::create_directory(m_dest);
    }

    // Unzips m_package into m_dest; the listed files land in m_files.
    bool Unzip(const sendora::UnzipLimits& limits = {}) {
        PackageUnzipper unzipper(limits);
        m_files.clear();
        const bool ok = unzipper.UnzipPackage(m_package, m_files, m_dest);
        m_status = unzipper.LastStatus();
        return ok;
    }

    // Unzips m_package in a child process whose files may not grow beyond `bytes`; the
    // child's UnzipStatus, 100 for a success, -1 when the child did not end normally.
    int UnzipWithFileSizeLimit(rlim_t bytes) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            PackageUnzipper unzipper;
            std::vector<std::string> files;
            const bool ok = unzipper.UnzipPackage(m_package, files, m_dest);
            ::_exit(ok ? 100 : static_cast<int>(unzipper.LastStatus()));
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // Every path below the scratch folder, relative to it (links not followed).
    std::vector<std::string> Tree() const {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path())) {
            paths.push_back(fs::relative(entry.path(), m_dir.Path()).string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    ScratchDir m_dir;
    std::string m_package;
    std::string m_dest;
    std::vector<std::string> m_files;
    UnzipStatus m_status = UnzipStatus::Ok;
};

TEST_F(UnzipTest, ExtractsEverythingAndListsTopLevelPrinterFiles) {
    ASSERT_TRUE(BuildZip(m_package, {
                                        {"Top.VX3", "top"},
                                        {"ship.vx3", "ship"},
                                        {"Plan.vx3old", "plan"},
                                        {"Folder.VX3/", "", Kind::Folder},
                                        {"sub/Inner.VX3", "inner"},
                                        {"sub/deeper/notes.txt", "notes"},
                                        {"empty/", "", Kind::Folder},
                                    }));
    ASSERT_TRUE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::Ok);
    // Sorted by name without regard to case; a folder matching the pattern is listed too.
    EXPECT_EQ(m_files, (std::vector<std::string>{m_dest + "/Folder.VX3", m_dest + "/ship.vx3",
                                                 m_dest + "/Top.VX3"}));
    EXPECT_EQ(ReadFile(m_dest + "/Top.VX3"), "top");
    EXPECT_EQ(ReadFile(m_dest + "/sub/Inner.VX3"), "inner");
    EXPECT_EQ(ReadFile(m_dest + "/sub/deeper/notes.txt"), "notes");
    EXPECT_EQ(ReadFile(m_dest + "/Plan.vx3old"), "plan");
    EXPECT_TRUE(fs::is_directory(m_dest + "/empty"));
    struct stat info {};
    ASSERT_EQ(::stat((m_dest + "/Top.VX3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);  // private, like the folder
}

TEST_F(UnzipTest, NamesCannotClimbOutOrStartAtARoot) {
    ASSERT_TRUE(BuildZip(m_package, {
                                        {"../escape.VX3", "1"},
                                        {"sub/../../../up.txt", "2"},
                                        {"/abs.VX3", "3"},
                                        {"C:\\win\\w.VX3", "4"},
                                        {"..\\back.VX3", "5"},
                                    }));
    ASSERT_TRUE(Unzip());
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Labels.VPK", "dest", "dest/abs.VX3",
                                                "dest/back.VX3", "dest/escape.VX3", "dest/sub",
                                                "dest/sub/up.txt", "dest/win", "dest/win/w.VX3"}));
    EXPECT_EQ(m_files.size(), 3u);
}

TEST_F(UnzipTest, ExistingFilesAreOverwritten) {
    WriteFile(m_dest + "/Top.VX3", "an older and much longer content");
    ASSERT_TRUE(BuildZip(m_package, {{"Top.VX3", "new"}}));
    ASSERT_TRUE(Unzip());
    EXPECT_EQ(ReadFile(m_dest + "/Top.VX3"), "new");
}

TEST_F(UnzipTest, ALinkInTheDestinationIsNotFollowed) {
    const std::string outside = m_dir / "outside.txt";
    WriteFile(outside, "keep");
    fs::create_directory(m_dir / "elsewhere");
    fs::create_symlink(outside, m_dest + "/Top.VX3");
    fs::create_directory_symlink(m_dir / "elsewhere", m_dest + "/sub");

    for (const char* name : {"Top.VX3", "sub/x.VX3"}) {
        ASSERT_TRUE(BuildZip(m_package, {{name, "evil"}}));
        EXPECT_FALSE(Unzip()) << name;
        EXPECT_EQ(m_status, UnzipStatus::WriteFailed) << name;
    }
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
}

// Packages refused before a single byte is written.
TEST_F(UnzipTest, RefusedPackagesWriteNothing) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        sendora::UnzipLimits limits;
        UnzipStatus status;
    };
    sendora::UnzipLimits small;
    small.maxTotalBytes = 1000;
    sendora::UnzipLimits few;
    few.maxEntries = 2;
    const Case cases[] = {
        {"symlink",
         {{"A.VX3", "a"}, {"link.VX3", "/etc/passwd", Kind::SymbolicLink}},
         {},
         UnzipStatus::UnsafeEntry},
        {"pkware",
         {{"A.VX3", "a"}, {"B.VX3", "b", Kind::File, ZIP_EM_TRAD_PKWARE}},
         {},
         UnzipStatus::Encrypted},
        {"aes",
         {{"A.VX3", "a"}, {"B.VX3", "b", Kind::File, ZIP_EM_AES_256}},
         {},
         UnzipStatus::Encrypted},
        {"name left empty", {{"A.VX3", "a"}, {"..", "b"}}, {}, UnzipStatus::UnsafeEntry},
        {"declared size",
         {{"A.VX3", "a"}, {"Big.VX3", std::string(1001, 'z')}},
         small,
         UnzipStatus::TooLarge},
        {"sizes add up",
         {{"A.VX3", std::string(600, 'a')}, {"B.VX3", std::string(600, 'b')}},
         small,
         UnzipStatus::TooLarge},
        {"entries", {{"A.VX3", "a"}, {"B.VX3", "b"}, {"C.VX3", "c"}}, few, UnzipStatus::TooLarge},
        {"long name", {{"A.VX3", "a"}, {std::string(260, 'n'), "b"}}, {}, UnzipStatus::TooLarge},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(BuildZip(m_package, c.entries)) << c.what;
        EXPECT_FALSE(Unzip(c.limits)) << c.what;
        EXPECT_EQ(m_status, c.status) << c.what;
        EXPECT_TRUE(fs::is_empty(m_dest)) << c.what;
        EXPECT_TRUE(m_files.empty()) << c.what;
    }
}

// Byte offset of `needle` in `bytes`, which must hold it.
std::size_t Find(const std::string& bytes, const std::string& needle) {
    const std::size_t at = bytes.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return at;
}

TEST_F(UnzipTest, DamagedArchivesFail) {
    // Incompressible text, so the stored bytes of the entry can be found and damaged.
    std::string data;
    for (unsigned i = 0; data.size() < 4000; ++i) {
        data += std::to_string(i * 2654435761u);
    }
    ASSERT_TRUE(BuildZip(m_package, {{"A.VX3", "a"}, {"Data.VX3", data}}));
    const std::string good = ReadFile(m_package);

    std::string corrupt = good;
    const std::size_t body = Find(good, "Data.VX3") + 8;  // local header name, then data
    corrupt[body + 100] = static_cast<char>(corrupt[body + 100] ^ 0x55);
    WriteFile(m_package, corrupt);
    EXPECT_FALSE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::CorruptEntry);

    WriteFile(m_package, good.substr(0, good.size() / 2));
    EXPECT_FALSE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::NotAnArchive);

    for (const char* notZip : {"this is not a zip archive at all", ""}) {
        WriteFile(m_package, notZip);
        EXPECT_FALSE(Unzip()) << '"' << notZip << '"';
        EXPECT_EQ(m_status, UnzipStatus::NotAnArchive) << '"' << notZip << '"';
    }

    m_package = m_dir / "missing.vpk";
    EXPECT_FALSE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::OpenFailed);

    m_package = m_dir / "pipe.vpk";
    ASSERT_EQ(::mkfifo(m_package.c_str(), 0600), 0);
    EXPECT_FALSE(Unzip());  // must not wait for a writer
    EXPECT_EQ(m_status, UnzipStatus::OpenFailed);
}

// Every occurrence of `from` in `text` replaced by `to` (of the same length).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// A package holding two members of one name (libzip will not write one, so a placeholder
// name is renamed in the local header and the central directory alike): the later copy is the
// one unpacked, with one writer and with two. A repeated name does not excuse an entry whose
// local header disagrees with the central directory.
TEST_F(UnzipTest, ARepeatedNameUnpacksTheLaterCopy) {
    for (const std::size_t others : {std::size_t{1}, std::size_t{40}}) {
        SCOPED_TRACE(others);
        std::vector<ZipEntry> entries = {{"Same.VX3", "the first copy"}};
        for (std::size_t i = 0; i < others; ++i) {
            entries.push_back({"Other" + std::to_string(100 + i) + ".VX3", "other"});
        }
        entries.push_back({"Zzzz.VX3", "the later, longer copy"});
        ASSERT_TRUE(BuildZip(m_package, entries));
        const std::string renamed = ReplaceAll(ReadFile(m_package), "Zzzz.VX3", "Same.VX3");
        WriteFile(m_package, renamed);

        ASSERT_TRUE(Unzip()) << static_cast<int>(m_status);
        EXPECT_EQ(ReadFile(m_dest + "/Same.VX3"), "the later, longer copy");
        EXPECT_FALSE(fs::exists(m_dest + "/Zzzz.VX3"));
        EXPECT_EQ(m_files.size(), others + 1);

        // The later copy's local header names another member: refused as before.
        std::string inconsistent = renamed;
        inconsistent.replace(inconsistent.find("Same.VX3", inconsistent.find("Same.VX3") + 1), 8,
                             "Samf.VX3");
        WriteFile(m_package, inconsistent);
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(m_status, UnzipStatus::NotAnArchive);
        fs::remove_all(m_dest);
        fs::create_directory(m_dest);
    }
}

// An entry that declares fewer bytes than it holds is stopped at the declared size.
TEST_F(UnzipTest, EntryLongerThanDeclaredIsStopped) {
    const std::string zeros(200000, '\0');
    ASSERT_TRUE(BuildZip(m_package, {{"Bomb.VX3", zeros}}));
    std::string bytes = ReadFile(m_package);
    // Patch the uncompressed size (local header offset 22, central header offset 24) to 100.
    const char declared[4] = {100, 0, 0, 0};
    const std::size_t local = Find(bytes, std::string("PK\3\4", 4));
    const std::size_t central = Find(bytes, std::string("PK\1\2", 4));
    std::memcpy(&bytes[local + 22], declared, 4);
    std::memcpy(&bytes[central + 24], declared, 4);
    WriteFile(m_package, bytes);

    EXPECT_FALSE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::TooLarge);
    if (fs::exists(m_dest + "/Bomb.VX3")) {
        EXPECT_LE(fs::file_size(m_dest + "/Bomb.VX3"), 100u);
    }
}

// A package whose declared sizes do not fit the destination's free space (with its reserve)
// is refused before anything is written; a disk that fills while writing is told apart from
// a damaged package.
TEST_F(UnzipTest, NoRoomIsRefusedBeforeWritingAndAFullDiskIsNamed) {
    ASSERT_TRUE(BuildZip(m_package, {{"A.VX3", std::string(300000, 'a')}}));
    sendora::UnzipLimits reserve;  // the whole file system kept free: no room for anything
    reserve.minFreeBytesAfter = std::uint64_t{1} << 62;
    reserve.minFreePercentAfter = 100;
    EXPECT_FALSE(Unzip(reserve));
    EXPECT_EQ(m_status, UnzipStatus::NoSpace);
    EXPECT_TRUE(fs::is_empty(m_dest));

    // The file-size limit makes writes fail as a full disk would (EFBIG with SIGXFSZ ignored).
    EXPECT_EQ(UnzipWithFileSizeLimit(100000), static_cast<int>(UnzipStatus::NoSpace));
    EXPECT_STREQ(sendora::UnzipStatusText(UnzipStatus::NoSpace),
                 "the temporary folder's disk is full");
}

// Sizes in the central directory that promise gigabytes are refused by the default limits.
TEST_F(UnzipTest, DeclaredGigabytesAreRefusedByDefault) {
    ASSERT_TRUE(BuildZip(m_package, {{"A.VX3", "a"}, {"B.VX3", "b"}}));
    std::string bytes = ReadFile(m_package);
    const char declared[4] = {0, 0, 0, 0x30};  // 768 MiB each, 1.5 GiB in all
    for (const auto& [signature, offset] :
         {std::pair{std::string("PK\3\4", 4), 22}, std::pair{std::string("PK\1\2", 4), 24}}) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 4)) {
            std::memcpy(&bytes[at + static_cast<std::size_t>(offset)], declared, 4);
        }
    }
    WriteFile(m_package, bytes);
    EXPECT_FALSE(Unzip());
    EXPECT_EQ(m_status, UnzipStatus::TooLarge);
    EXPECT_TRUE(fs::is_empty(m_dest));
}

TEST_F(UnzipTest, EmptyDestinationDoesNothing) {
    ASSERT_TRUE(BuildZip(m_package, {{"A.VX3", "a"}}));
    PackageUnzipper unzipper;
    std::vector<std::string> files;
    EXPECT_FALSE(unzipper.UnzipPackage(m_package, files, ""));
    EXPECT_EQ(unzipper.LastStatus(), UnzipStatus::NoDestination);
    EXPECT_TRUE(files.empty());
}

TEST_F(UnzipTest, PackageWithoutTopLevelPrinterFilesListsNothing) {
    ASSERT_TRUE(BuildZip(m_package, {{"inner/A.VX3", "a"}, {"readme.txt", "r"}}));
    EXPECT_TRUE(Unzip());
    EXPECT_TRUE(m_files.empty());
}

// A raised stop flag ends the unpacking with Stopped before anything is written, whatever the
// package holds: a few files, many files, one large entry (stored: copied in pieces).
TEST_F(UnzipTest, ARaisedStopFlagEndsTheUnpackingBeforeItWrites) {
    std::vector<ZipEntry> many;
    for (unsigned i = 0; i < 40; ++i) {
        std::string name = "M";
        name += std::to_string(100 + i);
        name += ".VX3";
        many.push_back({name, std::string(2000 + i, 'm')});
    }
    const std::vector<std::vector<ZipEntry>> packages = {
        {{"A.VX3", "a"}, {"B.VX3", "b"}}, many, {{"Big.VX3", std::string(5 << 20, 'b')}}};
    for (const auto& entries : packages) {
        SCOPED_TRACE(entries.front().name);
        ASSERT_TRUE(BuildZip(m_package, entries));
        const std::atomic<bool> stop{true};
        PackageUnzipper unzipper;
        unzipper.SetStopFlag(&stop);
        std::vector<std::string> files;
        EXPECT_FALSE(unzipper.UnzipPackage(m_package, files, m_dest));
        EXPECT_EQ(unzipper.LastStatus(), UnzipStatus::Stopped);
        EXPECT_TRUE(fs::is_empty(m_dest));

        // Lowered again, the same unpacker unpacks the package.
        const std::atomic<bool> lowered{false};
        unzipper.SetStopFlag(&lowered);
        EXPECT_TRUE(unzipper.UnzipPackage(m_package, files, m_dest));
        EXPECT_EQ(files.size(), entries.size());
        fs::remove_all(m_dest);
        fs::create_directory(m_dest);
    }
}

}  // namespace

// Many top-level files: every one is written, a damaged entry early or late fails the
// unpacking, and names that could collide keep the archive's order (the later entry wins).
TEST_F(UnzipTest, ManyFilesUnpackAsOneWriterWouldAndADamagedOneAnywhereFails) {
    std::vector<ZipEntry> entries;
    for (unsigned i = 0; i < 80; ++i) {
        // Built piece by piece: GCC 12 flags "lit" + std::string&& as an overlapping copy.
        std::string data = "F";
        data += std::to_string(i);
        data += ':';
        for (unsigned j = 0; data.size() < 3000 + 50 * i; ++j)
            data += std::to_string(j * i * 2654435761u);
        std::string name = "F";
        name += std::to_string(100 + i);
        name += ".VX3";
        entries.push_back({name, data});
    }
    ASSERT_TRUE(BuildZip(m_package, entries));
    const std::string good = ReadFile(m_package);
    ASSERT_TRUE(Unzip());
    ASSERT_EQ(m_files.size(), entries.size());
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(ReadFile(m_dest + "/" + entry.name), entry.content) << entry.name;
    }

    for (const std::size_t damaged : {std::size_t{3}, entries.size() - 2}) {
        SCOPED_TRACE(damaged);
        std::string corrupt = good;
        const std::size_t body = Find(good, entries[damaged].name) + entries[damaged].name.size();
        corrupt[body + 200] = static_cast<char>(corrupt[body + 200] ^ 0x55);
        WriteFile(m_package, corrupt);
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(m_status, UnzipStatus::CorruptEntry);
    }

    // Two failures: a damaged entry and one whose name is taken by a folder in the
    // destination. The one earlier in the package is told.
    struct TwoFailures {
        std::size_t damaged;
        std::size_t blocked;
        UnzipStatus told;
    };
    for (const TwoFailures& c : {TwoFailures{2, entries.size() - 3, UnzipStatus::CorruptEntry},
                                 TwoFailures{entries.size() - 3, 2, UnzipStatus::WriteFailed}}) {
        SCOPED_TRACE(c.damaged);
        std::string corrupt = good;
        const std::size_t body =
            Find(good, entries[c.damaged].name) + entries[c.damaged].name.size();
        corrupt[body + 200] = static_cast<char>(corrupt[body + 200] ^ 0x55);
        WriteFile(m_package, corrupt);
        const fs::path blocker = fs::path(m_dest) / entries[c.blocked].name;
        fs::remove(blocker);
        fs::create_directory(blocker);
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(m_status, c.told);
        fs::remove(blocker);
    }
    WriteFile(m_package, good);

    // The same name twice, far apart, and a folder entry: written in the archive's order.
    entries.back().name = entries.front().name;
    entries.back().content = "the later one";
    entries.push_back({"Deep/Inner.VX3", "inner"});
    ASSERT_TRUE(BuildZip(m_package, entries));
    ASSERT_TRUE(Unzip());
    EXPECT_EQ(ReadFile(m_dest + "/" + entries.front().name), "the later one");
    EXPECT_EQ(ReadFile(m_dest + "/Deep/Inner.VX3"), "inner");
}

// A large entry, deflated or stored (then copied in pieces on several threads): the bytes are
// the same, and a damaged entry, one longer than it declares and a disk that fills are told.
TEST_F(UnzipTest, ALargeEntryCopiedOnSeveralThreadsKeepsEveryCheck) {
    std::string big;
    big.reserve(6 << 20);
    for (unsigned i = 0; big.size() < (6u << 20); ++i) big += "block " + std::to_string(i) + ";";
    big.resize(6 << 20);
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        ZipEntry entry{"Big.VX3", big};
        entry.stored = stored;
        ASSERT_TRUE(BuildZip(m_package, {entry}));
        const std::string good = ReadFile(m_package);
        ASSERT_TRUE(Unzip());
        EXPECT_TRUE(ReadFile(m_dest + "/Big.VX3") == big);

        // A damaged byte early, in the middle (where pieces meet) and late in the data; the
        // last byte too when stored (a deflated stream damaged there may run long instead).
        const std::size_t body = Find(good, "Big.VX3") + 7;
        const std::size_t central = Find(good, std::string("PK\1\2", 4));
        std::vector<std::size_t> damaged = {body + 10, body + (central - body) / 2,
                                            body + (central - body) * 3 / 4};
        if (stored) damaged.push_back(central - 1);
        for (const std::size_t at : damaged) {
            std::string corrupt = good;
            corrupt[at] ^= 0x55;
            WriteFile(m_package, corrupt);
            EXPECT_FALSE(Unzip()) << at - body;
            EXPECT_EQ(m_status, UnzipStatus::CorruptEntry) << at - body;
        }

        // Declares 5 MiB (local header offset 22, central header offset 24) but holds 6.
        std::string longer = good;
        const std::uint32_t declared = 5u << 20;
        std::memcpy(&longer[Find(good, std::string("PK\3\4", 4)) + 22], &declared, 4);
        std::memcpy(&longer[central + 24], &declared, 4);
        WriteFile(m_package, longer);
        EXPECT_FALSE(Unzip());
        EXPECT_EQ(m_status, UnzipStatus::TooLarge);
        EXPECT_LE(fs::file_size(m_dest + "/Big.VX3"), declared);

        WriteFile(m_package, good);
        EXPECT_EQ(UnzipWithFileSizeLimit(2 << 20), static_cast<int>(UnzipStatus::NoSpace));
    }
}
