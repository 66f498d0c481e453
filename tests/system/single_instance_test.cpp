/*
 * Checks the lock that lets one instance of the program run per user and system, with several lock
 * objects in one process standing in for several starts. The first to acquire a name holds it; a
 * later one is told it is second and knocks, which reaches the first's handler even if that is set
 * only afterwards. Other tests cover what the lock stands on: the private folder it lives in and
 * the name that keeps separate systems and differently named copies apart. Those that take a lock
 * use the fixture's own folder, so they do not meet a running program.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sendora/system/single_instance_lock.h"

namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep tests apart, also when they run as
        // parallel processes. Leftovers under the same name are removed first, since an old lock
        // or socket file could change the result.
        m_folder = fs::temp_directory_path() /
                   ("sendora-lock-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The waiting thread only sleeps, so the handler has to run on another one, and the counter is
    // atomic for that reason. Returns as soon as the value is reached and gives up after 5
    // seconds. More knocks than asked for also pass.
    static bool WaitFor(const std::atomic<int>& counter, int value) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (counter.load() < value && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return counter.load() >= value;
    }

    fs::path m_folder;
};

TEST_F(SingleInstanceTest, ASecondStartKnocksTheFirstAndEnds) {
    // Declared before the lock whose handler refers to it, so it is destroyed after it.
    std::atomic<int> raised{0};
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First) << first.Error();
    first.SetKnockHandler([&] { ++raised; });

    {
        sendora::SingleInstanceLock second(m_folder.string(), "sendora");
        EXPECT_EQ(second.Acquire(), sendora::InstanceStatus::Second);
    }
    EXPECT_TRUE(WaitFor(raised, 1));
    {
        // Still Second: the end of the second start must not have released the lock or removed the
        // socket of the first.
        sendora::SingleInstanceLock third(m_folder.string(), "sendora");
        EXPECT_EQ(third.Acquire(), sendora::InstanceStatus::Second);
    }
    EXPECT_TRUE(WaitFor(raised, 2));
}

TEST_F(SingleInstanceTest, AKnockBeforeTheWindowExistsIsDeliveredLater) {
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    sendora::SingleInstanceLock second(m_folder.string(), "sendora");
    ASSERT_EQ(second.Acquire(), sendora::InstanceStatus::Second);

    std::atomic<int> raised{0};
    // The knock is in flight or already kept; either way it must arrive exactly once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set only after the knock has been sent, so the lock has to keep it until there is a handler.
    first.SetKnockHandler([&] { ++raised; });
    EXPECT_TRUE(WaitFor(raised, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // WaitFor is content with one or more; the pause before this gives a knock delivered twice the
    // time to show up.
    EXPECT_EQ(raised.load(), 1);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstEnds) {
    {
        sendora::SingleInstanceLock first(m_folder.string(), "sendora");
        ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
        EXPECT_TRUE(fs::exists(first.SocketPath()));
    }
    // The destructor takes the socket file away, so a later start does not find one that nobody
    // listens on.
    EXPECT_FALSE(fs::exists(m_folder / "sendora.sock"));
    sendora::SingleInstanceLock next(m_folder.string(), "sendora");
    EXPECT_EQ(next.Acquire(), sendora::InstanceStatus::First);
}

TEST_F(SingleInstanceTest, ACopyUnderAnotherNameRunsOnItsOwn) {
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    // The name goes into the file names, as in sendora.lock and sendora.sock, so two names in one
    // folder do not compete.
    sendora::SingleInstanceLock copy(m_folder.string(), "sendora-copy");
    EXPECT_EQ(copy.Acquire(), sendora::InstanceStatus::First);
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeOpenedFails) {
    // A folder cannot be opened for writing even by root, so the case also works where missing
    // permissions would stop nobody.
    fs::create_directory(m_folder / "sendora.lock");  // a folder where the file should be
    sendora::SingleInstanceLock lock(m_folder.string(), "sendora");
    EXPECT_EQ(lock.Acquire(), sendora::InstanceStatus::Failed);
    EXPECT_NE(lock.Error().find("sendora.lock"), std::string::npos);
}

// The lock's folder is the user's own below the base, made private, and only ever used while
// it is: a link, a shared folder, a file or another user's folder of that name is refused.
TEST_F(SingleInstanceTest, TheFolderIsTheUsersOwnAndPrivate) {
    const uid_t uid = ::geteuid();
    const std::string base = m_folder.string();
    const std::string own = base + "/lumetta-sendora-" + std::to_string(uid);
    EXPECT_EQ(sendora::SingleInstanceLock::FolderForUser(base, uid), own);
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
    EXPECT_EQ(sendora::SingleInstanceLock::FolderForUser(base, uid), own);  // found again

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; both paths are handed in
        // instead.
        void (*make)(const fs::path& at, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"a link to a private folder",
         [](const fs::path& at, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             // The target is made private and belongs to the user, which leaves the link itself as
             // the only ground for refusal.
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, at);
         }},
        {"a folder others may enter",
         [](const fs::path& at, const fs::path&) {
             fs::create_directory(at);
             // Set after creation because the umask could remove the two bits. Others can then
             // enter the folder but not list it, and that alone must be enough to refuse it.
             fs::permissions(at,
                             fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         }},
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; }},
    };
    for (const Case& c : cases) {
        const fs::path caseBase = m_folder / "case";
        // Each case needs the name free, so the base is rebuilt every time.
        fs::remove_all(caseBase);
        fs::create_directory(caseBase);
        c.make(caseBase / ("lumetta-sendora-" + std::to_string(uid)), caseBase / "elsewhere");
        std::string error;
        EXPECT_EQ(sendora::SingleInstanceLock::FolderForUser(caseBase.string(), uid, &error), "")
            << c.what;
        EXPECT_NE(error.find("lumetta-sendora-"), std::string::npos) << c.what;
    }
    // Our private folder under another user's name is not that user's.
    const uid_t other = uid + 1;
    fs::create_directory(m_folder / ("lumetta-sendora-" + std::to_string(other)));
    fs::permissions(m_folder / ("lumetta-sendora-" + std::to_string(other)), fs::perms::owner_all);
    EXPECT_EQ(sendora::SingleInstanceLock::FolderForUser(base, other), "");
}

// The installed system's runs share one name; another system root (however it is spelled)
// has its own.
TEST_F(SingleInstanceTest, TheNameTellsOtherSystemRootsApart) {
    using sendora::SingleInstanceLock;
    const std::string program = "/usr/bin/sendora";
    EXPECT_EQ(SingleInstanceLock::NameForSystem(program, "/etc/lumetta-sendora"), "sendora");
    const fs::path root = m_folder / "root";
    const fs::path other = m_folder / "other";
    fs::create_directory(root);
    fs::create_directory(other);
    fs::create_directory_symlink(root, m_folder / "link");
    const std::string name = SingleInstanceLock::NameForSystem(program, root.string());
    EXPECT_EQ(name.rfind("sendora@", 0), 0u) << name;
    // A trailing slash or a link leads to the same folder and must give the same name, or two runs
    // on one system root would not notice each other.
    EXPECT_EQ(SingleInstanceLock::NameForSystem(program, root.string() + "/"), name);
    EXPECT_EQ(SingleInstanceLock::NameForSystem(program, (m_folder / "link").string()), name);
    EXPECT_NE(SingleInstanceLock::NameForSystem(program, other.string()), name);
    // A root that does not exist cannot be resolved through the file system, yet it must not share
    // a name with one that does.
    EXPECT_NE(SingleInstanceLock::NameForSystem(program, (m_folder / "missing").string()), name);
}

TEST(SingleInstanceName, IsTheExecutableNameWithoutItsExtension) {
    const std::string name = sendora::SingleInstanceLock::DefaultName("/opt/x/Sendora.bin");
    // Only the start of the name is pinned, with its capital letter kept; a suffix after it would
    // pass as long as the extension is gone.
    EXPECT_EQ(name.rfind("Sendora", 0), 0u);
    EXPECT_EQ(name.find(".bin"), std::string::npos);
}

}  // namespace
