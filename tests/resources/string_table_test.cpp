#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sendora/resources/string_table.h"

namespace {

using sendora::Language;
namespace ids = sendora::ids;

// Every id the program shows.
const unsigned kAllIds[] = {
    ids::kIniTextTooLong,
    ids::kPackageNotFound,
    ids::kConfirmTransfer,
    ids::kNotAPackage,
    ids::kFilterPackages,
    ids::kFilterAllFiles,
    ids::kTransferFailed,
    ids::kTransferCancelled,
    ids::kTransferDone,
    ids::kPrinterIdError,
    ids::kNoPrinter,
    ids::kCompanyName,
    ids::kTransferring,
    ids::kPackageProblem,
    ids::kPackageNotFoundShort,
    ids::kTransferCancelledShort,
    ids::kAppName,
};

const char* const kAllDialogKeys[] = {
    "141.caption",  "141.1006",  "141.2",           "141.1011",  "141.1015",
    "2000.caption", "2000.1010", "2000.file_label", "2000.2001", "2000.2003",
    "2000.2",       "2100.2102", "2100.2103",       "2100.2",    "2150.2151",
};

// The printf conversions of a text, in order ("%s", "%%"): a translation must keep them, or
// formatting it would read the wrong arguments.
std::string Conversions(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%') {
            found += text.substr(i, 2);
            ++i;
        }
    }
    return found;
}

// Restores the locale variables (and the forced language) when a test ends.
class LocaleGuard {
  public:
    LocaleGuard() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (const char* value = ::getenv(kNames[i])) {
                m_saved[i] = value;
            }
        }
    }
    ~LocaleGuard() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            Set(kNames[i], m_saved[i]);
        }
        sendora::ForceLanguage(std::nullopt);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

  private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_saved[3];
};

TEST(StringTable, EnglishTextsAsShown) {
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {10002, "OK to transfer %s to the printer?"},
        {10027,
         "Cannot communicate with the printer.Check the following points.\n\n"
         "* Is the unit turned on?\n* Is the USB cable connected?"},
        {10005, "All Files  (*.*)|*.*|"},
        {10001,
         "Could not find the Transfer Package file. \nCheck that the correct file has been "
         "selected."},
        {10029, "Velmora Industries, Ltd."},
        {57344, "Lumetta Sendora"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sendora::LoadString(c.id, Language::English), c.text) << c.id;
    }
}

TEST(StringTable, MissingIdsGiveEmptyText) {
    for (const Language language : {Language::English, Language::Japanese}) {
        EXPECT_EQ(sendora::LoadString(ids::kSpecialTapeSuffix, language), "");
        EXPECT_EQ(sendora::LoadString(10006, language), "");
        EXPECT_EQ(sendora::LoadString(0, language), "");
        EXPECT_EQ(sendora::LoadDialogText("2000.9999", language), "");
    }
}

TEST(StringTable, JapaneseIsCompleteAndKeepsConversions) {
    for (const unsigned id : kAllIds) {
        const std::string english = sendora::LoadString(id, Language::English);
        const std::string japanese = sendora::LoadString(id, Language::Japanese);
        ASSERT_FALSE(english.empty()) << id;
        ASSERT_FALSE(japanese.empty()) << id;
        EXPECT_EQ(Conversions(japanese), Conversions(english)) << id;
        // File-dialog filters are '|'-separated pairs: the count must match.
        EXPECT_EQ(std::count(japanese.begin(), japanese.end(), '|'),
                  std::count(english.begin(), english.end(), '|'))
            << id;
    }
    for (const char* key : kAllDialogKeys) {
        const std::string english = sendora::LoadDialogText(key, Language::English);
        const std::string japanese = sendora::LoadDialogText(key, Language::Japanese);
        ASSERT_FALSE(english.empty()) << key;
        ASSERT_FALSE(japanese.empty()) << key;
        EXPECT_EQ(Conversions(japanese), Conversions(english)) << key;
    }
    // The registry key and the application name must not move with the language.
    EXPECT_EQ(sendora::LoadString(ids::kCompanyName, Language::Japanese),
              "Velmora Industries, Ltd.");
    EXPECT_EQ(sendora::LoadString(ids::kAppName, Language::Japanese), "Lumetta Sendora");
    EXPECT_NE(sendora::LoadString(ids::kTransferDone, Language::Japanese),
              sendora::LoadString(ids::kTransferDone, Language::English));
}

TEST(StringTable, LanguageFollowsTheLocale) {
    const LocaleGuard guard;
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        Language expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", Language::Japanese},
        {std::nullopt, std::nullopt, "en_US.UTF-8", Language::English},
        {std::nullopt, std::nullopt, "C", Language::English},
        {std::nullopt, std::nullopt, std::nullopt, Language::English},
        {std::nullopt, "ja_JP", "en_GB.UTF-8", Language::Japanese},  // LC_MESSAGES before LANG
        {"C.UTF-8", "ja_JP", "ja_JP", Language::English},            // LC_ALL first of all
        {"", "", "ja_JP.eucJP", Language::Japanese},                 // empty means unset
    };
    for (const auto& c : cases) {
        LocaleGuard::Set("LC_ALL", c.lcAll);
        LocaleGuard::Set("LC_MESSAGES", c.lcMessages);
        LocaleGuard::Set("LANG", c.lang);
        EXPECT_EQ(sendora::CurrentLanguage(), c.expected)
            << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " "
            << c.lang.value_or("-");
    }

    LocaleGuard::Set("LC_ALL", std::nullopt);
    LocaleGuard::Set("LC_MESSAGES", std::nullopt);
    LocaleGuard::Set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(sendora::LoadString(ids::kTransferDone), "転送が正常に完了しました。");
    EXPECT_EQ(sendora::LoadDialogText("2150.2151"), "プリンターで処理しています。");
    sendora::ForceLanguage(Language::English);
    EXPECT_EQ(sendora::LoadString(ids::kTransferDone), "The transfer was completed successfully.");
}

}  // namespace
