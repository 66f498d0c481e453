// The tick arithmetic and the percentage, at the edges where 32-bit arithmetic goes wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tessaly/progress.h"
#include "tessaly/time_budget.h"

namespace {

struct TimeLeftCase {
    std::uint32_t start;
    std::uint32_t timeout;
    std::uint32_t now;
    std::int32_t left;
};

TEST(TessalyTimeBudget, TimeLeftSurvivesTheCounterWrapping) {
    const TimeLeftCase cases[] = {
        {1000, 5000, 1000, 5000},
        {1000, 5000, 6000, 0},
        {1000, 5000, 7000, -1000},
        {0xFFFFFF00u, 1000, 0xFFFFFF00u, 1000},
        {0xFFFFFF00u, 1000, 0x00000100u, 488},   // 512 ms went by across the wrap
        {0xFFFFFF00u, 1000, 0x00000400u, -280},  // 1280 ms went by
        {0, 1200000, 0, 1200000},
        {5, 0, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaly::TimeLeft(c.start, c.timeout, c.now), c.left)
            << "start " << c.start << " timeout " << c.timeout << " now " << c.now;
    }
    EXPECT_EQ(tessaly::Elapsed(0xFFFFFFF0u, 0x10u), 0x20u);
}

TEST(TessalyTimeBudget, ElapsedAlwaysExceedsABudgetThatIsGone) {
    EXPECT_TRUE(tessaly::ElapsedExceeds(0, -1));
    EXPECT_TRUE(tessaly::ElapsedExceeds(5, -2000000000));
    EXPECT_FALSE(tessaly::ElapsedExceeds(0, 0));
    EXPECT_TRUE(tessaly::ElapsedReaches(0, 0));
    EXPECT_TRUE(tessaly::ElapsedExceeds(3000000000u, 2000000000));
    EXPECT_FALSE(tessaly::ElapsedReaches(1999, 2000));
}

TEST(TessalyTimeBudget, OnlyAnEmptyReadEndingBeforeItsTimeoutIsAFailedPort) {
    struct Case {
        int result;
        std::uint32_t got, readStart, now, timeout;
        bool failed;
    };
    const Case cases[] = {
        {0, 0, 1000, 1000, 2000, true},                // failed at once
        {0, 0, 1000, 2999, 2000, true},                // a millisecond short
        {0, 0, 1000, 3000, 2000, false},               // ran its time-out
        {0, 0, 1000, 9000, 2000, false},               // ran past it
        {0, 5, 1000, 1000, 2000, false},               // some bytes arrived
        {1, 0, 1000, 1000, 0, false},                  // completed
        {0, 0, 0xFFFFFC18u, 0x000003E7u, 2000, true},  // 1999 ms across the wrap
        {0, 0, 0xFFFFFC18u, 0x000003E8u, 2000, false},
        {0, 0, 1000, 1000, 0, false},  // a time-out of 0 is always run out
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaly::ReadFailedEarly(c.result, c.got, c.readStart, c.now, c.timeout),
                  c.failed)
            << "result " << c.result << " got " << c.got << " after " << c.now - c.readStart
            << " of " << c.timeout << " ms";
    }
}

TEST(TessalyProgress, PercentIsExactForEvery32BitSize) {
    struct Case {
        std::uint32_t size, done, percent;
    };
    const Case cases[] = {
        {1300, 512, 39},
        {1300, 1024, 78},
        {1300, 1300, 100},
        {0xFFFFFFFFu, 0xFFFFFFFEu, 99},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {100000000, 50000000, 50},  // done x 100 does not fit 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaly::Progress(nullptr, c.size).Percent(c.done), c.percent)
            << c.done << " of " << c.size;
    }
    // One Progress asked again and again, forwards, backwards and at every step's edges (it
    // keeps the range of the last answer), gives what the division gives.
    for (const std::uint32_t size : {1u, 3u, 99u, 100u, 101u, 1300u, 0xFFFFFFFFu}) {
        const tessaly::Progress progress(nullptr, size);
        std::vector<std::uint32_t> dones;
        for (std::uint64_t p = 0; p <= 100; ++p) {
            const std::uint64_t edge = (p * size + 99) / 100;
            for (const std::uint64_t d : {edge - (edge > 0 ? 1 : 0), edge, edge + 1}) {
                if (d <= size) dones.push_back(static_cast<std::uint32_t>(d));
            }
        }
        const std::vector<std::uint32_t> forwards = dones;
        dones.insert(dones.end(), forwards.rbegin(), forwards.rend());
        dones.insert(dones.end(), {size, 0, size / 2, size, 1});
        for (const std::uint32_t done : dones) {
            const auto exact = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / size);
            ASSERT_EQ(progress.Percent(done), exact) << done << " of " << size;
        }
    }
}

}  // namespace
