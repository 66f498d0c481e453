#include <gtest/gtest.h>

#include <future>

#include "sendora/common/driver_lock.h"

namespace {

// The user-interface thread re-enters the lock (connection inside a transfer run), while any
// other thread must wait for it.
TEST(DriverLock, ReentrantForOwnerExclusiveForOthers) {
    std::unique_lock outer(sendora::g_driverLock);
    ASSERT_TRUE(sendora::g_driverLock.try_lock());  // re-entry on the owning thread
    auto other = std::async(std::launch::async, [] {
        const bool got = sendora::g_driverLock.try_lock();
        if (got) {
            sendora::g_driverLock.unlock();
        }
        return got;
    });
    EXPECT_FALSE(other.get());
    sendora::g_driverLock.unlock();
}

}  // namespace
