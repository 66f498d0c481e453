// Outside text as it reaches a person: control characters and bad bytes escaped, the rest kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/outside_text.h"

namespace {

using platform::EscapeOutsideText;
using platform::JsonQuoted;

TEST(OutsideText, ControlsAndBadBytesAreShownEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"LS-820 Office", "LS-820 Office"},
        {"\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},  // clear screen, retitle
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "1m nel\xC2\x85",
         "csi\\u009B1m nel\\u0085"},               // C1 as characters
        {"\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},  // just past C1: kept
        {"\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB \xF0\x9F\x98\x80",
         "\xE3\x83\xA9\xE3\x83\x99\xE3\x83\xAB \xF0\x9F\x98\x80"},
        {"bad \xFF end", "bad \\xFF end"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},           // a sequence the text ends inside
        {"\xE2\x82 next", "\\xE2\\x82 next"},         // one broken by the next character
        {"over \xC0\xAF", "over \\xC0\\xAF"},         // overlong '/'
        {"sur \xED\xA0\x80", "sur \\xED\\xA0\\x80"},  // a surrogate
        {"C:\\path\\x41", "C:\\path\\x41"},           // backslashes are kept as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeOutsideText(c.text), c.shown) << c.shown;
    }
}

TEST(OutsideText, NoByteLeavesRawWhateverTheInput) {
    // Every single byte, and every byte after each lead byte: the output holds no C0, DEL or
    // C1 and is well-formed UTF-8.
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string text(1, static_cast<char>(first));
            if (second >= 0) text += static_cast<char>(second);
            const std::string shown = EscapeOutsideText(text);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const auto c = static_cast<unsigned char>(shown[i]);
                ASSERT_TRUE(c >= 0x20 && c != 0x7F) << first << " " << second;
                if (c == 0xC2 && i + 1 < shown.size()) {
                    ASSERT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << first;
                }
            }
            const std::string json = JsonQuoted(text);
            ASSERT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded()) << json;
            for (const char c : json) {
                ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << json;
            }
        }
    }
}

TEST(OutsideText, JsonUsesItsOwnEscapes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\x1B[2J\n", "\"\\u001b[2J\\n\""},
        {"del\x7F", "\"del\\u007f\""},
        {"csi\xC2\x9B nel\xC2\x85 nbsp\xC2\xA0", "\"csi\\u009b nel\\u0085 nbsp\xC2\xA0\""},
        {"bad \xFF", "\"bad \xEF\xBF\xBD\""},  // U+FFFD: JSON has no escape for a byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuoted(c.text), c.quoted);
    }
    // An escaped C1 control reads back as the same character.
    EXPECT_EQ(nlohmann::json::parse(JsonQuoted("\xC2\x9B")).get<std::string>(), "\xC2\x9B");
}

}  // namespace
