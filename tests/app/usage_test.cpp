#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sendora/app/usage.h"

namespace {

struct InformationalCase {
    std::vector<std::string> args;  // after the program name
    std::string answer;             // "help", "version" or "" (the run goes on)
};

void PrintTo(const InformationalCase& c, std::ostream* os) {
    *os << "sendora";
    for (const std::string& arg : c.args) *os << " " << arg;
}

class InformationalTable : public ::testing::TestWithParam<InformationalCase> {};

TEST_P(InformationalTable, AnswersOnlyWhereNoPackagePathIsExpected) {
    const InformationalCase& c = GetParam();
    std::vector<std::string> argv = {"sendora"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out;
    const std::optional<int> status =
        sendora::AnswerInformationalOption(sendora::ParseCommandLine(argv), out);
    if (c.answer.empty()) {
        EXPECT_FALSE(status.has_value());
        EXPECT_EQ(out.str(), "");
        return;
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(out.str(), c.answer == "help" ? sendora::UsageText() : sendora::VersionText());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, InformationalTable,
    ::testing::Values(
        InformationalCase{{"--help"}, "help"}, InformationalCase{{"--version"}, "version"},
        InformationalCase{{"--version", "--help"}, "version"},
        InformationalCase{{"--transfer", "a.vpk", "--help"}, "help"},
        InformationalCase{{"/trn", "a.vpk", "--version"}, "version"},
        InformationalCase{{"a.vpk", "--help"}, "help"},
        // The package-path slot keeps whatever it holds.
        InformationalCase{{"/trn", "--help"}, ""}, InformationalCase{{"/TRN", "--version"}, ""},
        InformationalCase{{"--transfer", "--help"}, ""}, InformationalCase{{"--", "--help"}, ""},
        // -h as Linux programs read it; a path that begins with '/' is a path.
        InformationalCase{{"-h"}, "help"}, InformationalCase{{"/?"}, ""},
        InformationalCase{{"--vers"}, "version"}, InformationalCase{{}, ""}));

TEST(Usage, NamesEveryFormAndEveryExitStatus) {
    const std::string usage = sendora::UsageText();
    for (const char* form : {"sendora [PACKAGE]", "/trn PACKAGE", "--transfer PACKAGE", "--plan",
                             "--json", "--parallel N", "--help", "--version"}) {
        EXPECT_NE(usage.find(form), std::string::npos) << form;
    }
    for (int status : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 64}) {
        const std::regex listed("(^|\\n| )" + std::to_string(status) + " +[a-z]");
        EXPECT_TRUE(std::regex_search(usage, listed)) << "exit status " << status;
    }
}

TEST(Usage, VersionNamesTheProgramAndADottedVersion) {
    EXPECT_TRUE(std::regex_match(sendora::VersionText(),
                                 std::regex("sendora \\(Lumetta Sendora\\) [0-9]+\\.[0-9]+\\.[0-9]+"
                                            "(\\+git[0-9]{8}\\.[0-9a-f]+)?\n")));
}

}  // namespace
