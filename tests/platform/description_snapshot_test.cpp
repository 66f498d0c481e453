// A snapshot looks at the spooler file and the hives once, and still shows this process's
// own writes at once.
#include "platform/description_snapshot.h"
#include "platform/process_configuration.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/devmode.h"
#include "platform/lpoptions.h"
#include "platform/registry.h"
#include "spooler_fixture.h"

namespace platform_test {
namespace {

using platform::DescriptionSnapshot;
using platform::PRINTER_ENUM_LOCAL;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegView;
using platform::SpoolerResult;

// Names() of the kSpoolerJson file, in file-independent form: the vectors are compared element by
// element, so order counts as well.
const std::vector<std::string> kLocalQueues = {"LS-820 Office", "Hidden", "Locked", "Failing"};
// Shares no queue name with kLocalQueues, so one listing tells which content it came from.
const char* const kOtherWriter =
    R"({"queues": [{"name": "New", "port": "unix:/x", "driver": "D"}]})";

TEST_F(SpoolerTest, ASnapshotReadsTheFileOnceAndStillSeesItsOwnWrites) {
    {
        const DescriptionSnapshot snapshot;
        // This first listing fills the snapshot, so it has to come before the rewrite below.
        ASSERT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues);
        m_root.WriteSpooler(kOtherWriter);
        EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues) << "looked at the file again";
        {
            // The inner object's end must leave the outer snapshot in force; the listing after
            // this block would otherwise show "New".
            const DescriptionSnapshot nested;
            EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues);
        }
        EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues) << "the nested snapshot ended it";
    }
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), std::vector<std::string>{"New"});

    // The file still holds only "New", so the old content has to return before "LS-820 Office" can
    // be opened.
    m_root.WriteSpooler(kSpoolerJson);
    const DescriptionSnapshot snapshot;
    platform::PrinterHandle handle;
    ASSERT_EQ(Spooler().OpenPrinter("LS-820 Office", handle), SpoolerResult::Ok);
    platform::PrinterInfo info;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, info), SpoolerResult::Ok);
    platform::DevMode dm;
    ASSERT_TRUE(platform::ReadDevMode(info.devMode, dm));
    dm.dmPaperSize = 257;
    // dmFields marks which members hold a value; without the bit the new dmPaperSize would not
    // count as set.
    dm.dmFields |= platform::DM_PAPERSIZE;
    ASSERT_TRUE(platform::WriteDevMode(info.devMode, dm));
    ASSERT_EQ(Spooler().SetPrinter(handle, 2, info, 0), SpoolerResult::Ok)
        << Spooler().LastErrorText();
    platform::PrinterInfo reread;
    ASSERT_EQ(Spooler().GetPrinter(handle, 2, reread), SpoolerResult::Ok);
    // The snapshot has already served this queue once, so a stale copy would return the devMode
    // from before SetPrinter.
    EXPECT_EQ(reread.devMode, info.devMode) << "this process's own write is not seen";
}

// As an unprivileged user: the paper repair's refusal to store is remembered within a
// snapshot with its text, and for the root it was given for only.
TEST_F(SpoolerTest, ARefusalToStoreHoldsForItsSnapshotAndRootOnly) {
    // Root is needed to change ids in the child, and root itself would pass the permission checks
    // this test relies on.
    if (::geteuid() != 0) GTEST_SKIP() << "becoming an unprivileged user needs root";
    namespace fs = std::filesystem;
    const fs::path base = m_root.Root().parent_path();
    const fs::path writable = base / "writable-root";
    m_root.WriteFile(writable / "spooler.json", kSpoolerJson);
    // The child must be able to pass through the common parent directory to reach either root.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // Opens the directory itself to the child, not spooler.json; m_root's own directory gets no
    // such change.
    fs::permissions(writable, fs::perms::all);
    const std::string refused =
        (m_root.Root() / "spooler.json").string() + ": this user may not change the spooler";
    const std::string readOnlyRoot = m_root.Root().string();

    // The child's exit status names the first step that went wrong (0: none).
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit alone: a failed ASSERT would only return from the test body
    // and let a second copy of the test runner carry on.
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // Groups go first, because after giving up user id 0 the process may no longer change
        // them. Setting the real, effective and saved ids together leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(99);
        }
        // Writes back the info just read, so the outcome hangs on whether the root can be written.
        // A failed open or read also yields false; a null text skips the message check.
        const auto store = [this](SpoolerResult expected, const std::string* text) {
            platform::PrinterHandle handle;
            platform::PrinterInfo info;
            return Spooler().OpenPrinter("LS-820 Office", handle) == SpoolerResult::Ok &&
                   Spooler().GetPrinter(handle, 2, info) == SpoolerResult::Ok &&
                   Spooler().SetPrinter(handle, 2, info, 0) == expected &&
                   (text == nullptr || Spooler().LastErrorText() == *text);
        };
        {
            const DescriptionSnapshot snapshot;
            if (!store(SpoolerResult::AccessDenied, &refused)) ::_exit(1);
            if (!store(SpoolerResult::AccessDenied, &refused)) ::_exit(2);  // remembered
            ::setenv("SENDORA_SYSTEM_ROOT", writable.c_str(), 1);
            platform::RereadConfigurationForTesting();
            // A refusal remembered without its root would answer AccessDenied here and end the
            // child with status 3.
            if (!store(SpoolerResult::Ok, nullptr)) ::_exit(3);  // another root, same snapshot
            ::setenv("SENDORA_SYSTEM_ROOT", readOnlyRoot.c_str(), 1);
            platform::RereadConfigurationForTesting();
            // Back at the first root in the same snapshot, the successful store elsewhere must not
            // have changed the answer or its text.
            if (!store(SpoolerResult::AccessDenied, &refused)) ::_exit(4);
        }
        ::setenv("SENDORA_SYSTEM_ROOT", writable.c_str(), 1);
        platform::RereadConfigurationForTesting();
        {
            const DescriptionSnapshot snapshot;
            if (!store(SpoolerResult::Ok, nullptr)) ::_exit(5);  // a later snapshot
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The file goes from kSpoolerJson to "New", back, to "New" and back again; the listings show which
// of these changes the snapshot lets through.
TEST_F(SpoolerTest, APauseLooksAtTheFileEachTimeAndTheSnapshotLooksOnceMoreAfterIt) {
    const std::vector<std::string> other = {"New"};
    const DescriptionSnapshot snapshot;
    ASSERT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues);
    m_root.WriteSpooler(kOtherWriter);
    {
        const platform::DescriptionSnapshotPause sending;
        // While paused, no snapshot counts as current, although the outer object still exists.
        EXPECT_EQ(DescriptionSnapshot::Current(), 0u);
        EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), other);
        m_root.WriteSpooler(kSpoolerJson);
        // A second change within the same pause shows too, so the pause is more than a single
        // refresh.
        EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), kLocalQueues);
    }
    // What the paused snapshot trusted is looked at once more, then held again.
    m_root.WriteSpooler(kOtherWriter);
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), other);
    m_root.WriteSpooler(kSpoolerJson);
    // The look after the pause found "New", and that is now held although the file has the local
    // queues again.
    EXPECT_EQ(Names(PRINTER_ENUM_LOCAL), other);
}

// Opens the key afresh on each call. 0 stands for a key or value that could not be read, which the
// tests can tell apart because they store only 1 to 4.
std::uint32_t ValueOfV() {
    RegKey key;
    std::uint32_t number = 0;
    if (RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, key) != RegResult::Ok ||
        key.QueryDword("V", number) != RegResult::Ok) {
        return 0;
    }
    return number;
}

TEST(RegistrySnapshot, ASnapshotReadsHivesOnceAndStillSeesItsOwnWrites) {
    testsupport::TempSystemRoot root;
    // The number is written in decimal while dword: takes hexadecimal; the two agree for the
    // single digits used here.
    const auto hiveWith = [](int v) {
        return testsupport::HiveText(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"V\"=dword:" + std::to_string(v) + "\n");
    };
    root.WriteMachineHive(hiveWith(1));
    {
        const DescriptionSnapshot snapshot;
        ASSERT_EQ(ValueOfV(), 1u);
        root.WriteMachineHive(hiveWith(2));
        EXPECT_EQ(ValueOfV(), 1u) << "looked at the hive again";
        RegKey writer;
        ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE", RegView::Default, writer),
                  RegResult::Ok);
        ASSERT_EQ(writer.SetDword("V", 3), RegResult::Ok);
        EXPECT_EQ(ValueOfV(), 3u) << "this process's own write is not seen";
        root.WriteMachineHive(hiveWith(4));
        // The hive file now says 4, but the snapshot keeps the 3 it took over from the write
        // above.
        EXPECT_EQ(ValueOfV(), 3u);
    }
    // With the snapshot gone the file is read again: 4 replaces the held 3.
    EXPECT_EQ(ValueOfV(), 4u);
}

TEST(LpoptionsSnapshot, ARewriteShowsAtOnceOutsideASnapshotAndNotInsideOne) {
    testsupport::TempSystemRoot root;
    const std::filesystem::path file = platform::UserLpoptionsPath();
    const auto media = [&file] {
        // Asks for "ls820" while the file says "LS820", so each lookup also needs queue names to
        // match regardless of case.
        const auto options = platform::ReadUserQueueOptions(file, "ls820");
        const auto found = options.find("media");
        return found != options.end() ? found->second : std::string("none");
    };
    EXPECT_EQ(media(), "none");
    root.WriteFile(file, "Dest Other media=a5\nDest LS820 media=a3\nDest LS820 media=a4\n");
    EXPECT_EQ(media(), "a4") << "every line of a queue adds to it, the last value wins";
    // Same size, same clock tick: still read again.
    root.WriteFile(file, "Dest Other media=a5\nDest LS820 media=a3\nDest LS820 media=b5\n");
    // Only a4 became b5, so neither file size nor a coarse timestamp could reveal the change.
    EXPECT_EQ(media(), "b5");
    {
        const DescriptionSnapshot snapshot;
        // Makes the snapshot take in b5 before the file changes underneath it.
        EXPECT_EQ(media(), "b5");
        root.WriteFile(file, "Dest LS820 media=letter\n");
        EXPECT_EQ(media(), "b5") << "looked at the file again";
        std::string error;
        ASSERT_TRUE(platform::WriteUserQueueOptions(file, "LS820", {{"media", "legal"}}, &error))
            << error;
        // The held b5 must give way to the value just written, as with the spooler file and the
        // hives.
        EXPECT_EQ(media(), "legal") << "this process's own write is not seen";
    }
}

}  // namespace
}  // namespace platform_test
