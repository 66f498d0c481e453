// The user's lpoptions as CUPS reads it: a change of the options the CUPS back end owns
// touches only their bytes, and a symbolic link is written through only to the user's own
// regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/lpoptions.h"
#include "platform/lpoptions_text.h"
#include "testsupport/temp_system_root.h"

namespace {

using platform::LpOptions;

// Checks how one queue's options are changed in lpoptions, first on plain text and then on files.
// SetLpoptionsInText edits a string, and ParseLpoptionsText reads the text before and after to
// show that only the media option differs. The file test goes through WriteUserQueueOptions, with
// the user's lpoptions being a symbolic link to targets of different kinds.
constexpr char kMedia[] = "custom_62x100mm_62x100mm";

TEST(LpoptionsText, OnlyTheOwnedOptionsChangeAndEveryOtherByteStays) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    // An option already there is replaced in place, at the last spot CUPS reads: in "media=a
    // media=b =x media=c" that is b, as c comes after the nameless option. A new option goes right
    // after the queue's name, where no open brace or quote can swallow it. The "nomedia" form is
    // the exception: it would win over a value before it, so the new option goes behind it. A
    // queue without a line of its own gets one at the end.
    const Case cases[] = {
        {"an unbalanced brace swallows the rest of its line",  //
         "Dest LS820 j={ copies=2\n", "Dest LS820 media=M j={ copies=2\n"},
        {"a name in capitals is the same option", "Dest LS820 Media=iso_a4_210x297mm copies=2\n",
         "Dest LS820 Media=M copies=2\n"},
        {"quoted values", "Dest LS820 note='a b' media=\"x y\" title=\"q\\\"r\" n=1\n",
         "Dest LS820 note='a b' media=M title=\"q\\\"r\" n=1\n"},
        {"a later line of the queue is where CUPS reads it",
         "Dest LS820 media=a copies=1\ndest ls820 media=b\n",
         "Dest LS820 media=a copies=1\ndest ls820 media=M\n"},
        {"a comment is no option", "Dest LS820 copies=2 # media=a4\n",
         "Dest LS820 media=M copies=2 # media=a4\n"},
        {"line ends and a missing last one are kept", "Default Office sides=x\r\nDest LS820 c=1",
         "Default Office sides=x\r\nDest LS820 media=M c=1"},
        {"a bare flag gets its value", "Dest LS820 media copies=1\n",
         "Dest LS820 media=M copies=1\n"},
        {"an instance is another destination", "Dest LS820/copy media=a",
         "Dest LS820/copy media=a\nDest LS820 media=M\n"},
        {"CUPS stops at a nameless option", "Dest LS820 media=a media=b =x media=c\n",
         "Dest LS820 media=a media=M =x media=c\n"},
        {"blanks before the equals sign", "Dest LS820 media =a copies=1\n",
         "Dest LS820 media =M copies=1\n"},
        {"a brace hiding a quote: put first", "Dest LS820 x={a \"}\" b} media=a4\n",
         "Dest LS820 media=M x={a \"}\" b} media=a4\n"},
        {"a \"noNAME\" form (NAME=false to CUPS) wins over a value before it: put last",
         "Dest LS820 nomedia copies=1\n", "Dest LS820 nomedia copies=1 media=M\n"},
        {"put last, but before a nameless option, where CUPS stops reading",
         "Dest LS820 nomedia d= =\n", "Dest LS820 nomedia d= media=M =\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before;
        std::string error;
        ASSERT_TRUE(platform::SetLpoptionsInText(text, "LS820", {{"media", "M"}}, &error)) << error;
        EXPECT_EQ(text, c.after);
        // And CUPS reads the new text as the old one but for the media.
        auto expected = platform::ParseLpoptionsText(c.before);
        // The parsed text is keyed by the queue's name in lower case. The index makes an entry if
        // the old text had none, as in the case with only LS820/copy.
        expected["ls820"].insert_or_assign("media", std::string(1, 'M'));
        EXPECT_EQ(platform::ParseLpoptionsText(text), expected);
    }
}

// Each input would change the meaning of the line: a blank splits the queue's name in two, a line
// break in a value starts a new Dest line, and a # turns the rest into a comment. The call must
// say why it refused and leave the string alone.
TEST(LpoptionsText, WhatCannotBeWrittenLeavesTheTextAsItWas) {
    const std::string before = "Dest LS820 copies=2\n";
    for (const auto& [queue, options] : std::initializer_list<std::pair<const char*, LpOptions>>{
             {"two words", {{"media", kMedia}}},
             {"LS820", {{"media", "a\nDest X"}}},
             {"LS820", {{"media", "a#b"}}},
             {"LS820", {{"Media", kMedia}}},  // names are given lowercased
         }) {
        SCOPED_TRACE(queue);
        std::string text = before;
        std::string error;
        EXPECT_FALSE(platform::SetLpoptionsInText(text, queue, options, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(text, before);
    }
}

// Reads the whole file, following a link if there is one. A file that cannot be opened gives the
// same empty text as an empty one.
std::string Content(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(LpoptionsFile, ASymbolicLinkIsWrittenThroughOnlyToTheUsersOwnRegularFile) {
    testsupport::TempSystemRoot root;
    // Asked for only after the temporary root is in place, so that the path belongs to the test's
    // home and not to the real one.
    const auto file = platform::UserLpoptionsPath();
    const auto elsewhere = root.Home() / "dotfiles";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(file.parent_path());
    const std::string before = "Dest LS820 copies=2\n";
    struct Case {
        const char* what;
        const char* target;  // under `elsewhere`; what is there is made below
        bool written;
    };
    const Case cases[] = {
        {"the user's own file", "own", true},
        {"another user's file", "theirs", false},
        {"a folder", "folder", false},
        {"nothing", "missing", false},
    };
    std::filesystem::create_directories(elsewhere / "folder");
    // Both files start out the same, so only the owner tells them apart. Each stream is a
    // temporary that closes at the end of its statement, which puts the text on disk before it is
    // read.
    for (const char* name : {"own", "theirs"}) std::ofstream(elsewhere / name) << before;
    const bool canChown = ::geteuid() == 0;
    if (canChown) {
        ASSERT_EQ(::chown((elsewhere / "theirs").c_str(), 65534, 65534), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the chown the file would be the user's own and the write would rightly succeed.
        if (std::string(c.target) == "theirs" && !canChown) continue;  // needs root to make
        // Removes the link itself and not its target. It has to go first, as create_symlink fails
        // when the name is taken.
        std::filesystem::remove(file);
        std::filesystem::create_symlink(elsewhere / c.target, file);
        std::string error;
        EXPECT_EQ(platform::WriteUserQueueOptions(file, "LS820", {{"media", kMedia}}, &error),
                  c.written)
            << error;
        // The link must survive in either case. Writing a new file and renaming it over this path
        // would put a regular file in its place and leave the target as it was.
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(std::filesystem::read_symlink(file), elsewhere / c.target);
        if (c.written) {
            EXPECT_EQ(Content(elsewhere / c.target),
                      std::string("Dest LS820 media=") + kMedia + " copies=2\n");
        } else {
            EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
            // Only "theirs" has content to compare here, since the folder and the missing target
            // are no regular files.
            if (std::filesystem::is_regular_file(elsewhere / c.target)) {
                EXPECT_EQ(Content(elsewhere / c.target), before);
            }
        }
    }
}

}  // namespace
