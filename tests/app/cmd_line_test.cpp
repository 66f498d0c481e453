/*
 * Checks, from tables of argument lists, how a command line is split into file name, option and
 * transfer settings, and which lines start an unattended run. Both tests put a program name in
 * front of the row's arguments, build a CCmdLineInfo from the result and run ParseCommandLine on
 * it before they read any field.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sendora/app/cmd_line_info.h"
#include "sendora/app/run_mode.h"

namespace {

// One command line and what must come of it. The option is the stored form, not always the text
// typed: --transfer is expected as /trn, while /TRN keeps its capitals.
struct CommandLineCase {
    std::vector<std::string> args;  // after the program name
    bool unattended;
    std::string fileName;
    std::string option;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter, so a failing row shows its command line. It must stay in the same namespace as
// CommandLineCase.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << "sendora";
    for (const std::string& arg : c.args) {
        *os << " " << arg;
    }
}

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

// The three expectations are independent: -trn with a.vpk still yields a path and an option, yet
// is not an unattended run.
TEST_P(CommandLineTable, DecidesTheUnattendedRun) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> argv = {"/opt/sendora/bin/sendora"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    sendora::CCmdLineInfo info(argv);
    sendora::ParseCommandLine(argv, info);
    EXPECT_EQ(sendora::IsUnattendedRun(info), c.unattended);
    EXPECT_EQ(info.m_strFileName, c.fileName);
    EXPECT_EQ(info.m_strOption, c.option);
}

// The short switch works only with a slash, in first place and with a path after it, in small or
// capital letters; /trnx is not taken for it. The long switch needs a path too, but may follow
// another option such as --json.
INSTANTIATE_TEST_SUITE_P(
    StartUp, CommandLineTable,
    ::testing::Values(
        CommandLineCase{{"/trn", "C:\\pkg\\a.vpk"}, true, "C:\\pkg\\a.vpk", "/trn"},
        CommandLineCase{{"/TRN", "a.vpk"}, true, "a.vpk", "/TRN"},
        CommandLineCase{{"-trn", "a.vpk"}, false, "a.vpk", "-trn"},
        // The switch in second place takes argv[2] (itself) as the path and keeps a.vpk.
        CommandLineCase{{"a.vpk", "/trn", "b.vpk"}, false, "/trn", "a.vpk"},
        CommandLineCase{{"/trn"}, false, "", "/trn"},
        CommandLineCase{{"a.vpk"}, false, "a.vpk", ""},
        // A Linux path begins with '/' and so is parsed as a flag: it must still be the path.
        CommandLineCase{{"/trn", "/home/u/pkg.vpk"}, true, "/home/u/pkg.vpk", "/trn"},
        CommandLineCase{{"/trn", "my package.vpk", "extra"}, true, "my package.vpk", "/trn"},
        CommandLineCase{{"/trnx", "a.vpk"}, false, "a.vpk", ""}, CommandLineCase{{}, false, "", ""},
        // The long switch is the same run, wherever it stands and whatever follows.
        CommandLineCase{{"--transfer", "a.vpk"}, true, "a.vpk", "/trn"},
        CommandLineCase{{"--json", "--transfer", "/p/a.vpk", "--plan"}, true, "/p/a.vpk", "/trn"},
        CommandLineCase{{"/trn", "a.vpk", "--parallel", "4"}, true, "a.vpk", "/trn"},
        CommandLineCase{{"--transfer"}, false, "", "/trn"}));

// For --parallel, 64 is the highest count taken; 0, 65, 2x and a missing number set the error and
// leave parallel at 0. That is also its value when the option is absent, so only the error tells
// the two apart.
TEST(TransferOptions, ReadsPlanJsonAndParallelAndRefusesABadCount) {
    struct Case {
        std::vector<std::string> args;
        bool plan, json;
        unsigned parallel;
        bool error;
    };
    const Case cases[] = {
        {{"/trn", "a.vpk"}, false, false, 0, false},
        {{"/trn", "a.vpk", "--plan", "--json"}, true, true, 0, false},
        {{"--transfer", "a.vpk", "--parallel", "8"}, false, false, 8, false},
        {{"/trn", "a.vpk", "--parallel", "64"}, false, false, 64, false},
        {{"/trn", "a.vpk", "--parallel", "0"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel", "65"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel", "2x"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel"}, false, false, 0, true},
        {{"--transfer"}, false, false, 0, true},
        {{"--plan", "--transfer", ""}, true, false, 0, true},
        // The classic switch keeps its own rule: a missing path is not a usage error.
        {{"/trn"}, false, false, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"sendora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        sendora::CCmdLineInfo info(argv);
        sendora::ParseCommandLine(argv, info);
        // The last argument is different in every row, so it is enough to identify the one that
        // failed.
        SCOPED_TRACE(argv.back());
        EXPECT_EQ(info.m_transfer.plan, c.plan);
        EXPECT_EQ(info.m_transfer.json, c.json);
        EXPECT_EQ(info.m_transfer.parallel, c.parallel);
        EXPECT_EQ(!info.m_transfer.error.empty(), c.error);
    }
}

}  // namespace
