/*
 * Checks how ApplyCustomMessage finds Sendora.ini, reads a text from its [MSG] section, warns
 * about a long one and hands it to the dialog. The fixture gives each test its own folder and
 * names it as the program's place, so the file WriteIni writes is the one found. Apply then runs
 * one key against a scripted user interface and returns an Outcome to compare. The program path,
 * language, current folder and system root are process-wide, so whatever sets them must also
 * restore them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process_configuration.h"
#include "sendora/app/custom_message.h"
#include "sendora/common/path_functions.h"
#include "sendora/resources/string_table.h"
#include "testsupport/scripted_ui.h"

namespace fs = std::filesystem;

namespace {

class CustomMessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sendora::ForceLanguage(sendora::Language::English);
        // The process id and the test name keep test programs running side by side, and the tests
        // within one, out of each other's files.
        m_folder = fs::temp_directory_path() /
                   ("sendora-ini-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Only the folder part matters: no file called "sendora" is ever created there.
        sendora::SetProgramPathForTesting((m_folder / "sendora").string());
    }
    // Runs after a failed assertion too, so neither override reaches the next test.
    void TearDown() override {
        sendora::SetProgramPathForTesting(std::nullopt);
        sendora::ForceLanguage(std::nullopt);
        fs::remove_all(m_folder);
    }
    // Binary mode keeps line ends and the byte order mark exactly as given. The temporary stream
    // closes at the end of the statement, so the text is on disk before Apply reads it.
    void WriteIni(const std::string& content) {
        std::ofstream(m_folder / "Sendora.ini", std::ios::binary) << content;
    }

    // Applies `key` and records what the dialog's control would show, and whether the
    // warning came before the text.
    struct Outcome {
        // Stays empty when the callback is never called, which differs from being called with an
        // empty text.
        std::optional<std::string> applied;
        int warnings = 0;
        bool warnedBeforeText = false;
    };
    Outcome Apply(std::string_view key, unsigned limit) {
        testsupport::ScriptedUi ui;
        Outcome outcome;
        sendora::ApplyCustomMessage(key, limit, ui, [&](const std::string& text) {
            outcome.applied = text;
            // Looks at the messages at the moment the text arrives; a warning shown later would
            // still be counted but leave this false.
            outcome.warnedBeforeText = !ui.Messages().empty();
        });
        // Every message must be the too-long warning, so an unexpected one fails here instead of
        // passing as a count.
        for (const testsupport::ShownMessage& m : ui.Messages()) {
            EXPECT_EQ(m.text, sendora::LoadString(sendora::ids::kIniTextTooLong));
            EXPECT_EQ(m.icon, sendora::MsgIcon::Exclamation);
            EXPECT_EQ(m.buttons, sendora::MsgButtons::Ok);
            ++outcome.warnings;
        }
        return outcome;
    }

    fs::path m_folder;
};

TEST_F(CustomMessageTest, MainMsgJustBelowTheLimitIsShownWithoutWarning) {
    const std::string text(199, 'm');
    WriteIni("[MSG]\r\nMainMsg=" + text + "\r\n");
    const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
    EXPECT_EQ(outcome.warnings, 0);
    EXPECT_EQ(outcome.applied, text);
}

// Reaching the limit is enough to warn: 199 characters pass silently in the test before, 200 do
// not. The warning shortens nothing.
TEST_F(CustomMessageTest, TextsAtTheLimitWarnFirstAndAreShownInFull) {
    const std::string main(200, 'M');
    const std::string sub(80, 's');
    WriteIni("[MSG]\nMainMsg=" + main + "\nSubMsg=" + sub + "\n");
    Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
    EXPECT_EQ(outcome.warnings, 1);
    EXPECT_TRUE(outcome.warnedBeforeText);
    EXPECT_EQ(outcome.applied, main);

    outcome = Apply(sendora::kSubMsgKey, sendora::kSubMsgLimit);
    EXPECT_EQ(outcome.warnings, 1);
    EXPECT_EQ(outcome.applied, sub);
}

TEST_F(CustomMessageTest, ALongValueIsReadUpTo259Characters) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // A running alphabet shows where a cut fell; one repeated letter would hide text taken
        // from the wrong place.
        text += static_cast<char>('a' + i % 26);
    }
    WriteIni("[msg]\nmainmsg = " + text + "\n");  // names without regard to case
    const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
    EXPECT_EQ(outcome.warnings, 1);
    EXPECT_EQ(outcome.applied, text.substr(0, 259));
}

TEST_F(CustomMessageTest, ALongMultiByteValueIsNotCutInsideACharacter) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "\xE3\x83\x86";  // one Japanese character, 3 bytes
    }
    WriteIni("[MSG]\nSubMsg=" + text + "\n");
    const Outcome outcome = Apply(sendora::kSubMsgKey, sendora::kSubMsgLimit);
    ASSERT_TRUE(outcome.applied.has_value());
    // 259 bytes hold 86 characters of 3 bytes with 1 byte over, so the cut moves back to 86 * 3 =
    // 258.
    EXPECT_EQ(*outcome.applied, text.substr(0, 258));  // 86 whole characters
    EXPECT_EQ(outcome.warnings, 1);
}

TEST_F(CustomMessageTest, NothingChangesWithoutAUsableValue) {
    struct Case {
        std::optional<std::string> ini;
    };
    const Case cases[] = {
        {std::nullopt},                          // no file
        {"[MSG]\nMainMsg=\n"},                   // empty value
        {"[Other]\nMainMsg=elsewhere\n"},        // another section
        {"[MSG]\n;MainMsg=commented out\n"},     // a comment
        {"[MSG]\nSubMsg=only the other key\n"},  // another key
    };
    for (const Case& c : cases) {
        // Removes the previous row's file, so the row without a file holds wherever it stands in
        // the table.
        fs::remove(m_folder / "Sendora.ini");
        if (c.ini) {
            WriteIni(*c.ini);
        }
        const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
        EXPECT_EQ(outcome.warnings, 0) << c.ini.value_or("<none>");
        EXPECT_FALSE(outcome.applied.has_value()) << c.ini.value_or("<none>");
    }
}

TEST_F(CustomMessageTest, QuotesAndBlanksAroundTheValueAreDroppedAndTheFirstKeyWins) {
    // The byte order mark must not hide the section on the first line, and the blanks inside the
    // brackets and before the key must not spoil the match.
    WriteIni("\xEF\xBB\xBF[ MSG ]\r\n  MainMsg =  \"Call the desk\"  \r\nMainMsg=second\r\n");
    const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
    EXPECT_EQ(outcome.applied, "Call the desk");
}

TEST_F(CustomMessageTest, TheFileIsLookedForBesideTheProgramOnly) {
    const fs::path elsewhere = m_folder / "cwd";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "Sendora.ini") << "[MSG]\nMainMsg=from the current folder\n";
    const fs::path saved = fs::current_path();
    fs::current_path(elsewhere);
    const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
    // Goes back before the checks, and before TearDown deletes the folder the process stands in.
    fs::current_path(saved);
    EXPECT_FALSE(outcome.applied.has_value());
    // The path names the program's folder although no file exists there in this test.
    EXPECT_EQ(sendora::CustomMessageIniPath(), (m_folder / "Sendora.ini").string());
}

// Beside the program first, then the system root (the installed program's /etc folder).
TEST_F(CustomMessageTest, TheFileBesideTheProgramComesBeforeTheSystemOne) {
    const fs::path root = m_folder / "root";
    fs::create_directories(root);
    ::setenv("SENDORA_SYSTEM_ROOT", root.c_str(), 1);
    // Rereading after each change of the variable keeps the test independent of whether the
    // environment was read earlier.
    platform::RereadConfigurationForTesting();
    struct Case {
        bool besideProgram;
        bool inRoot;
        const char* expected;
    };
    for (const Case c : {Case{true, true, "beside"}, Case{false, true, "system"},
                         Case{true, false, "beside"}, Case{false, false, nullptr}}) {
        // Both files go first: the second row would otherwise find the "beside" text left by the
        // first.
        fs::remove(m_folder / "Sendora.ini");
        fs::remove(root / "Sendora.ini");
        if (c.besideProgram) WriteIni("[MSG]\nMainMsg=beside\n");
        if (c.inRoot) std::ofstream(root / "Sendora.ini") << "[MSG]\nMainMsg=system\n";
        const Outcome outcome = Apply(sendora::kMainMsgKey, sendora::kMainMsgLimit);
        // Needs its own branch, as comparing a string with a null pointer is undefined.
        if (c.expected == nullptr) {
            EXPECT_FALSE(outcome.applied.has_value());
        } else {
            EXPECT_EQ(outcome.applied, c.expected) << c.besideProgram << c.inRoot;
        }
    }
    ::unsetenv("SENDORA_SYSTEM_ROOT");
    platform::RereadConfigurationForTesting();
}

}  // namespace
