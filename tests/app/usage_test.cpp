/*
 * Checks what the informational options answer and that the documented exit statuses and options
 * agree with each other. A parameterised table sends argument lists through the parser and
 * compares the returned status and the text written. Later tests reduce the exit status table, the
 * help, the manual page and the README to lists of number and meaning, so one equality check
 * catches a missing, extra, reordered or reworded row. The documents are read from the source tree
 * at run time, so the tree that SENDORA_SOURCE_DIR names has to be present.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sendora/app/exit_status.h"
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
    // An unanswered command line must also leave the stream untouched, not just return no status.
    if (c.answer.empty()) {
        EXPECT_FALSE(status.has_value());
        EXPECT_EQ(out.str(), "");
        return;
    }
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(out.str(), c.answer == "help" ? sendora::UsageText() : sendora::VersionText());
}

// The first informational option wins, so "--version --help" gives the version. The argument after
// a transfer option fills the package slot: "--transfer --help" goes on as a run, while
// "--transfer a.vpk --help" is answered because the slot is already taken.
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
        // The number needs a line start or space before it and a space after it, so looking for 1
        // is not satisfied by the row for 10 or 11.
        const std::regex listed("(^|\\n| )" + std::to_string(status) + " +[a-z]");
        EXPECT_TRUE(std::regex_search(usage, listed)) << "exit status " << status;
    }
}

TEST(Usage, VersionNamesTheProgramAndADottedVersion) {
    // regex_match has to cover the whole text, so the closing newline is required and nothing may
    // follow it.
    EXPECT_TRUE(std::regex_match(sendora::VersionText(),
                                 std::regex("sendora \\(Lumetta Sendora\\) [0-9]+\\.[0-9]+\\.[0-9]+"
                                            "(\\+git[0-9]{8}\\.[0-9a-f]+)?\n")));
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string and no error, so it is left to the caller to
// notice.
std::string ReadSourceFile(const std::string& relative) {
    std::ifstream in(std::string(SENDORA_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text from the line that begins with `start` up to the next line beginning with `next`.
std::string Section(const std::string& text, const std::string& start, const std::string& next) {
    // The heading needs a newline before it, so one on the very first line of the text is not
    // found and the result is empty.
    const std::size_t begin = text.find("\n" + start);
    if (begin == std::string::npos) return {};
    // Searching from begin + 1 skips the heading itself, which matters when `next` is a prefix of
    // `start`, as with "## " and "## Exit status".
    const std::size_t end = text.find("\n" + next, begin + 1);
    // Drops the newlines at both ends: in "x\nA\nb\nC" with A and C, begin is 1 and end is 5,
    // which gives "A\nb". Without a next heading the section runs to the end of the text.
    return text.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

using StatusList = std::vector<std::pair<int, std::string>>;

StatusList FromTable() {
    StatusList list;
    for (const sendora::ExitStatusEntry& e : sendora::ExitStatusTable()) {
        list.emplace_back(e.status, std::string(e.meaning));
    }
    return list;
}

// The pattern must have two groups, the number first and the meaning second. Rows come back in
// text order, which the comparison with the table relies on.
StatusList Matches(const std::string& text, const std::regex& row) {
    StatusList list;
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
        list.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    }
    return list;
}

// "a dialog run with 0, 2, 8 or 64" as its numbers.
std::vector<int> DialogStatuses(const std::string& text) {
    std::smatch found;
    std::vector<int> numbers;
    // The character class takes in the letters of "or" and the newline, so the list may wrap over
    // lines; it stops at the first other character, such as a full stop. Without the phrase the
    // result is empty.
    if (!std::regex_search(text, found, std::regex("a dialog run with ([0-9, or\n]+)"))) {
        return numbers;
    }
    const std::string list = found[1];
    // A named object, since the iterator keeps a pointer to the regex.
    const std::regex number("[0-9]+");
    for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it) {
        numbers.push_back(std::stoi(it->str()));
    }
    return numbers;
}

// A set, so order and repeats do not count. A letter must follow the dashes, so a bare "--" is not
// taken for an option.
std::set<std::string> LongOptions(const std::string& text) {
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z-]*");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        options.insert(it->str());
    }
    return options;
}

}  // namespace

// The help, the manual page and the README say the same of every exit status and option.
TEST(Usage, TheManualPageAndTheReadmeAgreeWithTheHelp) {
    const StatusList table = FromTable();
    std::vector<int> dialog;
    for (const sendora::ExitStatusEntry& e : sendora::ExitStatusTable()) {
        if (e.dialogRun) dialog.push_back(e.status);
    }
    const std::string usage = sendora::UsageText();
    const std::string helpStatuses = Section(usage, "Exit status:", "Environment");
    // The meaning stops before the newline, which leaves that newline for the next row's match to
    // begin with.
    EXPECT_EQ(Matches(helpStatuses, std::regex("\n  ([0-9]+) +([^\n]+)")), table);
    EXPECT_EQ(DialogStatuses(helpStatuses), dialog);

    std::string page = ReadSourceFile("data/man/sendora.1");
    ASSERT_FALSE(page.empty());
    // The page writes hyphens as the roff escape "\-"; they are made plain so that options compare
    // equal to those in the help.
    page = std::regex_replace(page, std::regex("\\\\-"), "-");
    const std::string pageStatuses = Section(page, ".SH EXIT STATUS", ".SH ");
    EXPECT_EQ(Matches(pageStatuses, std::regex("\\.TP\n\\.B ([0-9]+)\n([^\n.][^\n]*)")), table);
    EXPECT_EQ(DialogStatuses(pageStatuses), dialog);

    const std::string readme = ReadSourceFile("README.md");
    const std::string readmeStatuses = Section(readme, "## Exit status", "## ");
    EXPECT_EQ(Matches(readmeStatuses, std::regex("\n\\| ([0-9]+) \\| ([^|\n]+) \\|")), table);
    EXPECT_EQ(DialogStatuses(readmeStatuses), dialog);

    // Options: the page's list and the help's are the same, -h included.
    const std::string pageOptions = Section(page, ".SH OPTIONS", ".SH ");
    // The help's part starts at the PACKAGE line, so options that appear just in the forms above
    // it do not count. LongOptions skips single-dash names, hence the separate searches for -h.
    EXPECT_EQ(LongOptions(pageOptions), LongOptions(Section(usage, "  PACKAGE", "Exit status:")));
    EXPECT_NE(pageOptions.find(".BR -h \", \" --help"), std::string::npos);
    EXPECT_NE(usage.find("-h, --help"), std::string::npos);

    // Every variable the help names is described on the page.
    const std::string pageEnvironment = Section(page, ".SH ENVIRONMENT", ".SH ");
    const std::string helpEnvironment = usage.substr(usage.find("\nEnvironment:"));
    const std::regex variable("[A-Z][A-Z_]{2,}");
    int variables = 0;
    for (std::sregex_iterator it(helpEnvironment.begin(), helpEnvironment.end(), variable), end;
         it != end; ++it, ++variables) {
        // The name must open a line as the argument of .B or .BR; a mention in running text is not
        // a description.
        const bool described = pageEnvironment.find("\n.B " + it->str()) != std::string::npos ||
                               pageEnvironment.find("\n.BR " + it->str()) != std::string::npos;
        EXPECT_TRUE(described) << it->str();
    }
    // Keeps the loop from passing by finding no variables.
    EXPECT_GE(variables, 4);
}
