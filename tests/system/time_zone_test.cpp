/*
 * Checks that PinLocalTimeZone names the default zone in TZ when the variable is unset, leaves a
 * set value alone, even an empty one, and does not shift local times. TZ belongs to the whole
 * process, so each test holds a TzRestore before it changes anything. SetTz then gives the
 * starting state, the function runs, and the result is read back from the environment or through
 * localtime_r.
 */
#include "sendora/system/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Puts TZ back as it was, so the other tests of this program see their usual zone.
class TzRestore {
  public:
    TzRestore() {
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        if (const char* tz = std::getenv("TZ")) m_saved = tz;
    }
    ~TzRestore() {
        // An empty optional means TZ was unset, which differs from a saved empty string.
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> m_saved;
};

void SetTz(const char* value) {
    if (value == nullptr) {
        ::unsetenv("TZ");
    } else {
        ::setenv("TZ", value, 1);
    }
}

TEST(PinLocalTimeZone, NamesTheDefaultZoneOnlyWhenTzIsUnset) {
    const TzRestore restore;
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{nullptr, ":/etc/localtime"}, Case{"Asia/Tokyo", "Asia/Tokyo"},
                          Case{"", ""}, Case{":/etc/localtime", ":/etc/localtime"}}) {
        SetTz(c.before);
        sendora::PinLocalTimeZone();
        const char* now = std::getenv("TZ");
        ASSERT_NE(now, nullptr) << (c.before ? c.before : "(unset)");
        EXPECT_STREQ(now, c.after) << (c.before ? c.before : "(unset)");
    }
}

TEST(PinLocalTimeZone, KeepsEveryLocalTimeAsTheUnsetZoneGivesIt) {
    const TzRestore restore;
    // A summer and a winter date, so a zone with daylight saving time shows both offsets.
    for (const std::time_t at : {std::time_t{1719835200}, std::time_t{1735732800}}) {
        // The previous pass left TZ pinned, so it is unset again here. Each change is followed by
        // tzset, since localtime_r need not read TZ itself.
        SetTz(nullptr);
        ::tzset();
        std::tm unset{};
        ASSERT_NE(::localtime_r(&at, &unset), nullptr);
        sendora::PinLocalTimeZone();
        ::tzset();
        std::tm pinned{};
        ASSERT_NE(::localtime_r(&at, &pinned), nullptr);
        EXPECT_EQ(pinned.tm_hour, unset.tm_hour);
        EXPECT_EQ(pinned.tm_mday, unset.tm_mday);
        EXPECT_EQ(pinned.tm_gmtoff, unset.tm_gmtoff);
        EXPECT_EQ(pinned.tm_isdst, unset.tm_isdst);
    }
}

}  // namespace
