#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sendora/app/cmd_line_info.h"
#include "sendora/app/run_mode.h"

namespace {

struct CommandLineCase {
    std::vector<std::string> args;  // after the program name
    bool unattended;
    std::string fileName;
    std::string option;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << "sendora";
    for (const std::string& arg : c.args) {
        *os << " " << arg;
    }
}

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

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
        CommandLineCase{{"/trnx", "a.vpk"}, false, "a.vpk", ""},
        CommandLineCase{{}, false, "", ""}));

}  // namespace
