/*
 * Feeds whole command lines to ParseCommandLine and checks the answer: the request (run, help,
 * version or usage error), whether the run is unattended, the file name and option, and the values
 * of the transfer options. The larger tests are tables with one command line per row; a program
 * name is put in front, the line is parsed, and the fields are compared with the row's columns.
 * Rows do not depend on each other, but the forced language and the POSIXLY_CORRECT variable
 * belong to the whole process, so the tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sendora/app/command_line.h"
#include "sendora/app/run_mode.h"
#include "sendora/resources/string_table.h"

namespace {

// One row of the table. The expected option keeps the spelling typed, so "/TRN" stays in capitals,
// while the long --transfer is reported as "/trn". A filled option does not imply an unattended
// run: "-trn" is recorded but leaves unattended false.
struct CommandLineCase {
    std::vector<std::string> args;  // after the program name
    bool unattended;
    std::string fileName;
    std::string option;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as
// CommandLineCase; without it a failing row would be printed as raw bytes. Arguments are joined by
// blanks without quotes, so "my package.vpk" reads like two.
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
    const sendora::CommandLine cl = sendora::ParseCommandLine(argv);
    // No row here may be a usage error or a request for help: even the odd ones, such as no
    // arguments at all, have to come out as a normal run.
    EXPECT_EQ(cl.request, sendora::CommandRequest::Run);
    EXPECT_EQ(cl.IsUnattended(), c.unattended);
    // Builds the same decision from its parts, the classic switch read from info or the long
    // switch's own flag, so that IsUnattended cannot drift away from them.
    EXPECT_EQ(sendora::IsUnattendedRun(cl.info) || cl.transferSwitch, c.unattended);
    EXPECT_EQ(cl.info.m_strFileName, c.fileName);
    EXPECT_EQ(cl.info.m_strOption, c.option);
}

// An unattended run needs both the switch and a path: "/trn" alone gives an empty file name and
// stays interactive. The slash switch matches in either case but only as a whole word, so "/trnx"
// leaves the option empty.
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
        // The value in the same argument, and a long option shortened.
        CommandLineCase{{"--transfer=/p/a.vpk", "--parallel=4"}, true, "/p/a.vpk", "/trn"},
        CommandLineCase{{"--trans", "a.vpk", "--pl"}, true, "a.vpk", "/trn"},
        // The path slot after a leading switch takes what would otherwise be an option.
        CommandLineCase{{"/trn", "--frobnicate"}, true, "--frobnicate", "/trn"},
        CommandLineCase{{"-TRN", "a.vpk", "-trn"}, false, "a.vpk", "-TRN"},
        // After "--" everything is plain.
        CommandLineCase{{"--", "-h"}, false, "", ""}));

// "sendora ARGS..." read as start-up reads it.
sendora::CommandLine Parsed(const std::vector<std::string>& args) {
    // ParseCommandLine expects a full argv, so the program name has to take the first place before
    // the row's arguments follow.
    std::vector<std::string> argv = {"sendora"};
    argv.insert(argv.end(), args.begin(), args.end());
    return sendora::ParseCommandLine(argv);
}

// The count's range is tested at its edges: 64 is read and 65 refused, 1 is the lowest and so 0 is
// refused. A refused count leaves parallel at 0, the same value as when the option is absent, so
// only the request tells the two apart.
TEST(TransferOptions, ReadsPlanJsonAndParallelAndRefusesABadCount) {
    struct Case {
        std::vector<std::string> args;
        bool plan, json;
        unsigned parallel;
        bool error;
    };
    // An error does not wipe what was read before it: the row with an empty --transfer value still
    // expects plan to be true.
    const Case cases[] = {
        {{"/trn", "a.vpk"}, false, false, 0, false},
        {{"/trn", "a.vpk", "--plan", "--json"}, true, true, 0, false},
        {{"--transfer", "a.vpk", "--parallel", "8"}, false, false, 8, false},
        {{"/trn", "a.vpk", "--parallel", "64"}, false, false, 64, false},
        {{"/trn", "a.vpk", "--parallel", "0"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel", "65"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel", "2x"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel"}, false, false, 0, true},
        {{"/trn", "a.vpk", "--parallel="}, false, false, 0, true},
        {{"--transfer"}, false, false, 0, true},
        {{"--plan", "--transfer", ""}, true, false, 0, true},
        // The classic switch keeps its own rule: a missing path is not a usage error.
        {{"/trn"}, false, false, 0, false},
    };
    for (const Case& c : cases) {
        const sendora::CommandLine cl = Parsed(c.args);
        // back() needs at least one argument in the row; an empty row added here would be
        // undefined behaviour.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(cl.info.m_transfer.plan, c.plan);
        EXPECT_EQ(cl.info.m_transfer.json, c.json);
        EXPECT_EQ(cl.info.m_transfer.parallel, c.parallel);
        // A false error column means only "not a usage error"; a row that came out as Help or
        // Version would pass this line too.
        EXPECT_EQ(cl.request == sendora::CommandRequest::UsageError, c.error);
    }
}

// What a Linux user types wrong: each is a usage error with one line naming the option, and
// the first mistake or answer in the order typed decides.
TEST(StrictCommandLine, RefusesWhatItDoesNotKnowAndSaysWhat) {
    // The expected lines are English, so the language is pinned first. The loop uses only EXPECT
    // checks, which do not leave the test, so the reset after it is reached even when a row fails.
    sendora::ForceLanguage(sendora::Language::English);
    struct Case {
        std::vector<std::string> args;
        sendora::CommandRequest request;
        std::string error;  // the whole line, without "sendora: "
    };
    using R = sendora::CommandRequest;
    // The common tail of the message for a transfer option without a transfer; "--retry" + alone
    // gives the whole line for that option.
    const std::string alone = " works only with a transfer (/trn PACKAGE or --transfer PACKAGE)";
    // Order matters in the mixed rows: "--frobnicate=1" before "--help" is an error, "--version"
    // before "--frobnicate" is the version. "--p" is ambiguous because --plan and --parallel both
    // begin with it, whereas "--pl" can only be --plan. The message names an unknown option
    // without its "=1".
    const Case cases[] = {
        {{"--frobnicate"}, R::UsageError, "unknown option '--frobnicate'"},
        {{"/trn", "a.vpk", "--paralel", "4"}, R::UsageError, "unknown option '--paralel'"},
        {{"--frobnicate=1", "--help"}, R::UsageError, "unknown option '--frobnicate'"},
        {{"-x", "a.vpk"}, R::UsageError, "unknown option '-x'"},
        {{"--transfer", "a.vpk", "--p"}, R::UsageError, "option '--p' is ambiguous"},
        {{"--transfer", "a.vpk", "--plan=yes"}, R::UsageError, "option '--plan' takes no value"},
        {{"--help=me"}, R::UsageError, "option '--help' takes no value"},
        {{"/trn", "a.vpk", "--parallel", "0"},
         R::UsageError,
         "--parallel wants a number of printers from 1 to 64"},
        {{"--transfer"}, R::UsageError, "--transfer wants a package"},
        {{"--transfer="}, R::UsageError, "--transfer wants a package"},
        {{"/trn", "a.vpk", "--retry", "101"},
         R::UsageError,
         "--retry wants a number of retries from 0 to 100"},
        {{"/trn", "a.vpk", "--retry-wait"},
         R::UsageError,
         "--retry-wait wants seconds from 0 to 3600, such as 0.2"},
        {{"/trn", "a.vpk", "--deadline", "0"},
         R::UsageError,
         "--deadline wants seconds above 0, at most a week, such as 90"},
        {{"/trn", "a.vpk", "--only-failed"},
         R::UsageError,
         "--only-failed wants the JSON report of an earlier transfer"},
        {{"/trn", "a.vpk", "--max-failures", "0"},
         R::UsageError,
         "--max-failures wants a number of printers from 1 to 100000"},
        {{"--retry=1"}, R::UsageError, "--retry" + alone},
        {{"--max-failures=1"}, R::UsageError, "--max-failures" + alone},
        // Transfer options that would be dropped silently by a dialog run.
        {{"--parallel=4"}, R::UsageError, "--parallel" + alone},
        {{"a.vpk", "--json"}, R::UsageError, "--json" + alone},
        {{"-trn", "a.vpk", "--plan"}, R::UsageError, "--plan" + alone},
        // -h is the help, also at the head of a cluster; the first answer wins.
        {{"-h"}, R::Help, ""},
        {{"-help"}, R::Help, ""},
        {{"a.vpk", "--he"}, R::Help, ""},
        {{"--version", "--frobnicate"}, R::Version, ""},
        {{"--transfer", "a.vpk", "--help"}, R::Help, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"sendora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const sendora::CommandLine cl = sendora::ParseCommandLine(argv);
        SCOPED_TRACE(argv[1]);
        EXPECT_EQ(cl.request, c.request);
        // Help and version rows expect an empty string, so this also proves that an answer leaves
        // no error text behind.
        EXPECT_EQ(cl.usageError, c.error);
    }
    sendora::ForceLanguage(std::nullopt);
}

TEST(StrictCommandLine, IgnoresPosixlyCorrectAndReadsAgainAfterAnEarlierParse) {
    // Under POSIXLY_CORRECT getopt would stop at the first plain argument.
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // The unknown option stands after the plain argument on purpose: a parse that stopped at
    // "a.vpk" would never see it and would report a normal run.
    const sendora::CommandLine first = sendora::ParseCommandLine({"sendora", "a.vpk", "--bogus"});
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(first.request, sendora::CommandRequest::UsageError);
    // getopt keeps its position in global variables, so a second parse in the same process, here
    // after one that ended in an error, must start again from the first argument.
    const sendora::CommandLine second =
        sendora::ParseCommandLine({"sendora", "--transfer", "b.vpk", "--json"});
    EXPECT_EQ(second.request, sendora::CommandRequest::Run);
    EXPECT_TRUE(second.info.m_transfer.json);
    EXPECT_EQ(second.info.m_strFileName, "b.vpk");
}

// The path is returned only when exactly one plain argument stands without a switch. Two paths, or
// any switch before or after the path, even the "-trn" form that starts no transfer, give an empty
// string.
TEST(StrictCommandLine, ThePlainPackageIsTheOnePlainArgumentWithoutASwitch) {
    using sendora::ParseCommandLine;
    EXPECT_EQ(ParseCommandLine({"sendora", "/p/a.vpk"}).PlainPackagePath(), "/p/a.vpk");
    EXPECT_EQ(ParseCommandLine({"sendora", "--", "/p/-a.vpk"}).PlainPackagePath(), "/p/-a.vpk");
    // The first row spells out its type so that the element type of the list can be deduced; bare
    // braces alone would not compile.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sendora", "/p/a.vpk", "/p/b.vpk"},
          {"sendora", "-trn", "/p/a.vpk"},
          {"sendora", "/p/a.vpk", "/TRN"},
          {"sendora", "--transfer", "/p/a.vpk"},
          {"sendora"}}) {
        EXPECT_EQ(ParseCommandLine(args).PlainPackagePath(), "") << args.back();
    }
}

// Without options the values are 0 retries, a wait of 1 second, no deadline and no report. Each
// refused row expects these defaults again, so a bad value must not be stored halfway.
TEST(TransferOptions, ReadsRetriesWaitsDeadlineAndAReportAndRefusesBadValues) {
    struct Case {
        std::vector<std::string> args;
        unsigned retry;
        double wait;
        // Empty means no deadline was given; 0 cannot stand for that, as typing it is an error.
        std::optional<double> deadline;
        std::string onlyFailed;
        bool error;
    };
    // Numbers must be plain decimals: "1e3" would be 1000 and so within the 0 to 3600 of
    // --retry-wait, yet it is refused for its form, while "3601" is refused for its size.
    const Case cases[] = {
        {{"/trn", "a.vpk"}, 0, 1.0, std::nullopt, "", false},
        {{"/trn", "a.vpk", "--retry", "3", "--retry-wait", "0.2"}, 3, 0.2, std::nullopt, "", false},
        {{"/trn", "a.vpk", "--retry-wait", "0", "--deadline", "1.5"}, 0, 0.0, 1.5, "", false},
        {{"/trn", "a.vpk", "--only-failed", "r.json"}, 0, 1.0, std::nullopt, "r.json", false},
        {{"/trn", "a.vpk", "--retry", "100"}, 100, 1.0, std::nullopt, "", false},
        {{"/trn", "a.vpk", "--retry", "101"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry", "-1"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry-wait", "-0.5"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry-wait", "1e3"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry-wait", "nan"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry-wait", "3601"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--deadline", "0"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--deadline", "1.2.3"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--only-failed"}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--only-failed="}, 0, 1.0, std::nullopt, "", true},
        {{"/trn", "a.vpk", "--retry=2", "--deadline=9"}, 2, 1.0, 9.0, "", false},
    };
    for (const Case& c : cases) {
        const sendora::CommandLine cl = Parsed(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(cl.info.m_transfer.retry, c.retry);
        // 0.2 has no exact binary form, so the wait is compared with a small tolerance; the
        // deadlines used here, 1.5 and 9, are exact and can be compared directly.
        EXPECT_DOUBLE_EQ(cl.info.m_transfer.retryWait, c.wait);
        EXPECT_EQ(cl.info.m_transfer.deadlineSeconds, c.deadline);
        EXPECT_EQ(cl.info.m_transfer.onlyFailed, c.onlyFailed);
        EXPECT_EQ(cl.request == sendora::CommandRequest::UsageError, c.error);
    }
}

TEST(TransferOptions, ReadsMaxFailuresFromOneUpAndRefusesOtherValues) {
    // The second part is the expected count, or nullopt for a usage error. The 0 of the first row
    // is the value without the option; typing 0 is refused.
    const std::pair<std::vector<std::string>, std::optional<unsigned>> cases[] = {
        {{"/trn", "a.vpk"}, 0},
        {{"/trn", "a.vpk", "--max-failures", "1"}, 1},
        {{"/trn", "a.vpk", "--max-failures=100000", "--parallel", "8"}, 100000},
        {{"/trn", "a.vpk", "--max-failures", "100001"}, std::nullopt},
        {{"/trn", "a.vpk", "--max-failures", "0"}, std::nullopt},
        {{"/trn", "a.vpk", "--max-failures", "-2"}, std::nullopt},
        {{"/trn", "a.vpk", "--max-failures", "3x"}, std::nullopt},
        {{"/trn", "a.vpk", "--max-failures"}, std::nullopt},
    };
    for (const auto& [args, expected] : cases) {
        const sendora::CommandLine cl = Parsed(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(cl.request == sendora::CommandRequest::UsageError, !expected.has_value());
        // After an error nothing is claimed about maxFailures, and reading an empty expected value
        // would be undefined.
        if (expected) {
            EXPECT_EQ(cl.info.m_transfer.maxFailures, *expected);
        }
    }
}

}  // namespace
