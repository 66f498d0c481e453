// The DEVMODE buffer helpers never read or write outside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/devmode.h"

namespace {

using namespace platform;

std::vector<std::uint8_t> Buffer(std::uint16_t dmSize, std::uint16_t driverExtra,
                                 std::size_t total) {
    std::vector<std::uint8_t> buffer(total, 0);
    DevMode dm = EmptyDevMode();
    dm.dmSize = dmSize;
    dm.dmDriverExtra = driverExtra;
    if (total >= kDevModePublicSize) WriteDevMode(buffer, dm);
    return buffer;
}

TEST(DevMode, PrivateWordsStayInsideThePrivatePart) {
    struct Case {
        std::uint16_t dmSize;
        std::uint16_t driverExtra;
        std::size_t total;
        std::size_t offset;
        bool fits;
    };
    const Case cases[] = {
        {156, 16, 172, 8, true},
        {156, 16, 172, 14, true},
        {156, 16, 172, 15, false},  // the word would end past the private part
        {156, 10, 172, 8, true},
        {156, 9, 172, 8, false},   // the header's private size is the limit, not the buffer
        {156, 16, 171, 0, false},  // buffer shorter than the header claims
        {160, 16, 176, 8, true},   // a larger public part moves the private part
        {100, 16, 172, 0, false},  // a public part below 156 bytes is not a DEVMODE
        {156, 16, 100, 0, false},
        {156, 16, 172, static_cast<std::size_t>(-1), false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer = Buffer(c.dmSize, c.driverExtra, c.total);
        const std::vector<std::uint8_t> before = buffer;
        EXPECT_EQ(WritePrivateWord(buffer, c.offset, 0xBEEF), c.fits)
            << c.dmSize << "/" << c.offset;
        std::uint16_t value = 0;
        EXPECT_EQ(ReadPrivateWord(buffer, c.offset, value), c.fits);
        if (c.fits) {
            EXPECT_EQ(value, 0xBEEF);
            std::uint16_t raw = 0;
            std::memcpy(&raw, buffer.data() + c.dmSize + c.offset, 2);
            EXPECT_EQ(raw, 0xBEEF);
        } else {
            EXPECT_EQ(buffer, before);
        }
    }
}

TEST(DevMode, TextFieldsUseAllThirtyTwoBytesWithoutOverflow) {
    DevMode dm = EmptyDevMode();
    const std::string full(32, 'F');
    ASSERT_TRUE(SetFieldText(dm.dmFormName, full));
    EXPECT_EQ(FieldText(dm.dmFormName), full);
    EXPECT_EQ(dm.dmLogPixels, 0) << "the next field is untouched";
    EXPECT_FALSE(SetFieldText(dm.dmFormName, std::string(33, 'x')));
    EXPECT_EQ(FieldText(dm.dmFormName), full);
    ASSERT_TRUE(SetFieldText(dm.dmFormName, "62mm"));
    EXPECT_EQ(FieldText(dm.dmFormName), "62mm");
    EXPECT_EQ(dm.dmFormName[31], 0) << "shorter text is zero-padded";
}

}  // namespace
