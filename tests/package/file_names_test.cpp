/*
 * Checks the pure string functions that judge package file names and turn stored names into usable
 * ones. Each test runs a table of inputs through one function and prints the input when a row
 * fails. No file is opened, so the paths need not exist.
 */
#include <gtest/gtest.h>

#include "sendora/package/file_names.h"
#include "sendora/package/safe_entry_name.h"

namespace {

struct TwoTexts {
    const char* input;
    const char* expected;
};

TEST(FileNames, GetFileExtension) {
    const TwoTexts cases[] = {
        {"C:\\data\\labels.vpk", "vpk"},
        {"C:\\data.old\\labels", "old\\labels"},  // the last '.' of the whole path
        {"/data.old/labels", "old/labels"},
        {"labels", ""},
        {"archive.tar.vpk", "vpk"},
        {"Ship.VX3", "VX3"},
        {"trailing.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::GetFileExtension(c.input), c.expected) << c.input;
    }
}

// The dot is required and the whole extension has to match: "/p/vpk" has none, "vpkx" is too long,
// and a dot in a folder name does not count.
TEST(FileNames, HasExtensionIgnoresCase) {
    struct Case {
        const char* path;
        const char* extension;
        bool has;
    };
    const Case cases[] = {
        {"/p/labels.vpk", "vpk", true},   {"/p/LABELS.VPK", "vpk", true},
        {"/p/Ship.Vx3", "VX3", true},     {"/p/Plan.vx3old", "vx3", false},
        {"/p/labels.vpkx", "vpk", false}, {"/p/vpk", "vpk", false},
        {"/p.vpk/labels", "vpk", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::HasExtension(c.path, c.extension), c.has) << c.path;
    }
}

// A known two-letter code in braces becomes one character; unknown or unclosed codes stay as they
// are. In "{{cl}}" the outer braces are copied and only the inner "{cl}" turns into a colon.
TEST(FileNames, DecodeMemberName) {
    const TwoTexts cases[] = {
        {"Size{cl} A{sl}B", "Size: A/B"},
        {"{yn}{yn}", "\\\\"},
        {"{dq}Q{dq}", "\"Q\""},
        {"{xx}", "{xx}"},
        {"{lt}{mt}{as}{qt}{pp}", "<>*?|"},
        {"{cl", "{cl"},
        {"{{cl}}", "{:}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::DecodeMemberName(c.input), c.expected) << c.input;
    }
}

// A ".." part is dropped, not resolved: "a/../../b.txt" keeps its "a" and becomes "a/b.txt".
// Backslashes count as separators, and drive prefixes and leading slashes go. An empty result
// means that no usable name is left.
TEST(FileNames, MakeSafeEntryName) {
    const TwoTexts cases[] = {
        {"Ship.VX3", "Ship.VX3"},
        {"sub/deeper/x.txt", "sub/deeper/x.txt"},
        {"../escape.VX3", "escape.VX3"},
        {"a/../../b.txt", "a/b.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"C:\\win\\w.VX3", "win/w.VX3"},
        {"C:x.VX3", "x.VX3"},
        {"..\\..\\z", "z"},
        {"./", ""},
        {"..", ""},
        {"dir/", "dir/"},
        {"a//./b", "a/b"},
        {"...", "..."},  // only "." and ".." are special
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::MakeSafeEntryName(c.input), c.expected) << c.input;
    }
}

}  // namespace
