// Cutting text to a byte or character limit without splitting a character, and names that
// match without regard to ASCII case: the one implementation every part of the program calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace {

TEST(TextCut, APrefixNeverEndsInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string kept;
    };
    const std::string ra = "\xE3\x83\xA9";         // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const Case cases[] = {
        {"LS-820", 6, "LS-820"},  // fits exactly
        {"LS-820", 3, "LS-"},
        {"LS-820", 0, ""},
        {"", 4, ""},
        {"ab" + ra, 4, "ab"},  // the limit falls inside the character: all of it goes
        {"ab" + ra, 5, "ab" + ra},
        {ra + ra, 5, ra},
        {"a" + smile + "b", 4, "a"},
        {"a" + smile + "b", 5, "a" + smile},
        {"\xE9t\xE9", 2, "\xE9t"},    // Latin-1 bytes are no sequences: cut where the limit is
        {"\x80\x80\x80\x80", 2, ""},  // nothing but continuation bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8Prefix(c.text, c.maxBytes), c.kept)
            << testing::PrintToString(c.text) << " to " << c.maxBytes;
    }
}

TEST(TextCut, APrefixOfCharactersCountsEachCharacterOnce) {
    struct Case {
        std::string text;
        std::size_t maxChars;
        std::string kept;
    };
    const std::string ra = "\xE3\x83\xA9";
    const Case cases[] = {
        {"Layout", 6, "Layout"},
        {"Layout", 3, "Lay"},
        {"Layout", 0, ""},
        {ra + ra + ra, 2, ra + ra},
        {"a" + ra + "b", 2, "a" + ra},
        // Stray continuation bytes count as no character.
        {"\x80\x80"
         "a\x80"
         "b",
         1,
         "\x80\x80"
         "a\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::Utf8PrefixOfChars(c.text, c.maxChars), c.kept)
            << testing::PrintToString(c.text) << " to " << c.maxChars;
    }
}

TEST(TextCut, NamesMatchWithoutRegardToAsciiCaseOnly) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
        bool aStartsWithB;
    };
    const Case cases[] = {
        {"LS-820 Office", "ls-820 office", true, true},
        {"/TRN", "/trn", true, true},
        {"Socket://host", "socket://", false, true},
        {"soc", "socket://", false, false},                        // shorter than the prefix
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false},  // bytes past ASCII: exact
        {"[x]", "{X}", false, false},  // '[' and '{' are 32 apart but no letters
        {"", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(platform::EqualsIgnoreAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(platform::EqualsIgnoreAsciiCase(c.b, c.a), c.equal);
        EXPECT_EQ(platform::StartsWithIgnoreAsciiCase(c.a, c.b), c.aStartsWithB);
    }
}

}  // namespace
