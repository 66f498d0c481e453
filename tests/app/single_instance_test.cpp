/*
 * Checks that one program per name and folder holds the lock, and that later starts reach the
 * holder with a knock instead of running themselves. The tests play several processes by making
 * several SingleInstanceLock objects on one temporary folder. Acquire decides between First,
 * Second and Failed; a Second result also sends the knock, which the first object passes to its
 * handler, at once or as soon as one is set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "sendora/app/single_instance_lock.h"

namespace fs = std::filesystem;

namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("sendora-lock-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Knocks arrive asynchronously, so this polls the counter and returns as soon as the value is
    // reached, giving up after five seconds. A higher count also passes, so it cannot show that a
    // knock came only once.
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
    // Atomic because the handler may run on another thread than the one polling it, and declared
    // before the lock so that it outlives the handler's use of it.
    std::atomic<int> raised{0};
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First) << first.Error();
    first.SetKnockHandler([&] { ++raised; });

    {
        // The object is gone before the wait below begins, so the knock must arrive even though
        // its sender has already ended.
        sendora::SingleInstanceLock second(m_folder.string(), "sendora");
        EXPECT_EQ(second.Acquire(), sendora::InstanceStatus::Second);
    }
    EXPECT_TRUE(WaitFor(raised, 1));
    {
        sendora::SingleInstanceLock third(m_folder.string(), "sendora");
        EXPECT_EQ(third.Acquire(), sendora::InstanceStatus::Second);
    }
    // The counter is not reset, so 2 means one knock from each later start.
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
    first.SetKnockHandler([&] { ++raised; });
    EXPECT_TRUE(WaitFor(raised, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // WaitFor would accept a repeated delivery, so the exact count is compared after a short extra
    // pause.
    EXPECT_EQ(raised.load(), 1);
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstEnds) {
    {
        sendora::SingleInstanceLock first(m_folder.string(), "sendora");
        ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
        EXPECT_TRUE(fs::exists(first.SocketPath()));
    }
    // The destructor has to remove the socket file, and the next Acquire must get First again
    // rather than find a stale holder.
    EXPECT_FALSE(fs::exists(m_folder / "sendora.sock"));
    sendora::SingleInstanceLock next(m_folder.string(), "sendora");
    EXPECT_EQ(next.Acquire(), sendora::InstanceStatus::First);
}

TEST_F(SingleInstanceTest, ACopyUnderAnotherNameRunsOnItsOwn) {
    sendora::SingleInstanceLock first(m_folder.string(), "sendora");
    ASSERT_EQ(first.Acquire(), sendora::InstanceStatus::First);
    // The name is part of what is locked: the same folder with another name gives an independent
    // lock.
    sendora::SingleInstanceLock copy(m_folder.string(), "sendora-copy");
    EXPECT_EQ(copy.Acquire(), sendora::InstanceStatus::First);
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeOpenedFails) {
    // Opening a folder for writing fails, even for a privileged user, which makes this a
    // dependable way to force the error.
    fs::create_directory(m_folder / "sendora.lock");  // a folder where the file should be
    sendora::SingleInstanceLock lock(m_folder.string(), "sendora");
    EXPECT_EQ(lock.Acquire(), sendora::InstanceStatus::Failed);
    EXPECT_NE(lock.Error().find("sendora.lock"), std::string::npos);
}

TEST(SingleInstanceName, IsTheExecutableNameWithoutItsExtension) {
    const std::string name = sendora::SingleInstanceLock::DefaultName("/opt/x/Sendora.bin");
    // Only the start of the name and the absence of the extension are checked, so the name may
    // carry something more after "Sendora".
    EXPECT_EQ(name.rfind("Sendora", 0), 0u);
    EXPECT_EQ(name.find(".bin"), std::string::npos);
}

}  // namespace
