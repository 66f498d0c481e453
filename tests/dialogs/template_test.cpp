// Dialog units, the template texts in both languages, and the one-argument format.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "sendora/dialogs/browse_start.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"
#include "sendora/resources/string_table.h"

namespace dialogs_test {
namespace {

using sendora::FindControl;

// The first %s takes the argument and a doubled percent sign becomes one. A %s inside the
// argument, a second %s, a %d and a lone percent sign at the end stay as they are: "%d %s %s" with
// "x" gives "%d x %s".
TEST(TemplateTest, FormatWithOneStringTakesTheArgumentLiterally) {
    struct Case {
        const char* format;
        const char* argument;
        const char* expected;
    };
    for (const Case& c :
         {Case{"File : %s", "a%sb%d.vpk", "File : a%sb%d.vpk"}, Case{"%s %%", "42", "42 %"},
          Case{"%d %s %s", "x", "%d x %s"}, Case{"no format", "x", "no format"},
          Case{"trailing %", "x", "trailing %"}}) {
        EXPECT_EQ(sendora::FormatWithOneString(c.format, c.argument).toStdString(), c.expected)
            << c.format;
    }
}

TEST(TemplateTest, DialogUnitsFollowTheFontMetrics) {
    const QSize base(7, 16);
    // Across, a unit is a quarter of the base width, and down an eighth of the base height. So 205
    // * 7 / 4 = 358.75 is rounded to 359, and 57 * 16 / 8 gives 114.
    EXPECT_EQ(sendora::DialogUnitsToPixels(QRect(16, 57, 205, 16), base), QRect(28, 114, 359, 32));
    // 287 * 7 / 4 = 502.25 goes down to 502, which together with the 359 above pins rounding to
    // the nearest pixel.
    EXPECT_EQ(sendora::DialogUnitsToPixels(QSize(287, 120), base), QSize(502, 240));
    // A bigger font gives a bigger dialog.
    EXPECT_GT(sendora::DialogBaseUnits(sendora::DialogFont(12)).width(),
              sendora::DialogBaseUnits(sendora::DialogFont(8)).width());
}

// Each letter of a pattern becomes a pair such as [vV], and the semicolon between patterns becomes
// a space. "*.*" turns into "*", so that names without a dot match too, and the closing "||" adds
// no empty entry.
TEST(TemplateTest, BuildFileFilterKeepsTheDescriptionsAndIgnoresCase) {
    EXPECT_EQ(sendora::BuildFileFilter("Packages (*.vpk)|*.vpk;*.zip|All  (*.*)|*.*||"),
              (QStringList{"Packages (*.vpk) (*.[vV][pP][kK] *.[zZ][iI][pP])", "All  (*.*) (*)"}));
    EXPECT_EQ(sendora::BuildFileFilter(""), QStringList{});
}

class TemplateTextTest : public DialogTest {};

TEST_F(TemplateTextTest, EveryControlTextComesFromTheTableOfTheLanguage) {
    for (const auto language : {sendora::Language::English, sendora::Language::Japanese}) {
        // Set before the dialogs are built: their texts are compared right after construction,
        // without InitDialog().
        sendora::ForceLanguage(language);
        const auto text = [&](const char* key) {
            return QString::fromStdString(sendora::LoadDialogText(key, language));
        };
        sendora::CVPK_TransferDlg main(m_ui, m_connection);
        EXPECT_EQ(main.windowTitle(), text("2000.caption"));
        for (int id : {1010, 2001, 2003, 2}) {
            EXPECT_EQ(sendora::ControlText(FindControl(&main, id)),
                      text(("2000." + std::to_string(id)).c_str()))
                << id;
        }
        // This label is looked up by its object name instead of a control number.
        EXPECT_EQ(main.findChild<QLabel*>("fileLabel")->text(), text("2000.file_label"));
        sendora::CVPK_TransferSimpleDlg simple(m_ui, m_connection);
        for (int id : {1006, 2, 1011, 1015}) {
            EXPECT_EQ(sendora::ControlText(FindControl(&simple, id)),
                      text(("141." + std::to_string(id)).c_str()))
                << id;
        }
        // Every control lies inside its dialog.
        for (QDialog* dialog : {static_cast<QDialog*>(&main), static_cast<QDialog*>(&simple)}) {
            // Direct children only, because a nested widget's geometry is relative to its own
            // parent and cannot be compared with the dialog's rectangle.
            for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                EXPECT_TRUE(dialog->rect().contains(child->geometry()))
                    << child->objectName().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace dialogs_test
