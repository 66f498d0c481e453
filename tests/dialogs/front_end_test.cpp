// The Qt front end as start-up uses it: the dialogs' results, the knock of a second instance,
// and no front end without a display.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <thread>

#include "dialog_fixture.h"
#include "sendora/common/wait_cursor.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/qt_front_end.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/resources/string_table.h"
#include "sendora/system/termination.h"

namespace dialogs_test {
namespace {

// Drives the front end that CreateQtFrontEnd returns, as a user at its dialogs would.
// RunMainDialog and RunSimpleDialog return only when their dialog has ended, so the tests that
// open one first queue their clicks on a timer, which fires in the dialog's event loop and finds
// the dialog through MainWindow. SavedVariable removes an environment variable for a scope and
// then restores it, so the test without a display leaves the environment as it was for the tests
// after it.
class SavedVariable {
  public:
    explicit SavedVariable(const char* name) : m_name(name) {
        // The value is copied before unsetenv, since the pointer from getenv need not stay valid
        // after the environment changes.
        if (const char* value = std::getenv(name)) m_value = value;
        unsetenv(name);
    }
    ~SavedVariable() {
        // A variable that was not set stays unset, while one set to an empty text comes back
        // empty; the optional tells the two apart.
        if (m_value) setenv(m_name, m_value->c_str(), 1);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    std::optional<std::string> m_value;
};

class FrontEndTest : public DialogTest {
  protected:
    std::unique_ptr<sendora::FrontEnd> Make() {
        int argc = 1;
        char name[] = "sendora";
        char* argv[] = {name, nullptr};
        return sendora::CreateQtFrontEnd(argc, argv, m_connection);
    }
};

TEST_F(FrontEndTest, NoDisplayGivesNoFrontEnd) {
    // The platform variable has to go too: main sets it to offscreen when it is missing, and that
    // platform needs no display.
    SavedVariable platform("QT_QPA_PLATFORM");
    SavedVariable display("DISPLAY");
    SavedVariable wayland("WAYLAND_DISPLAY");
    EXPECT_EQ(Make(), nullptr);
}

TEST_F(FrontEndTest, ASecondInstanceRaisesTheOpenDialogAndExitEndsIt) {
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    QWidget* raised = nullptr;
    bool active = false;
    // The flags start with the values that fail the checks below, so a timer that never ran cannot
    // pass.
    bool activeBefore = true;
    QWidget other;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = sendora::MainWindow();
        ASSERT_NE(dialog, nullptr);
        // Another window has the focus when the second instance starts.
        other.show();
        other.activateWindow();
        // Lets the change of focus take effect before it is read.
        QCoreApplication::processEvents();
        activeBefore = dialog->isActiveWindow();
        // The knock arrives on another thread, as the instance lock's listener delivers it.
        std::thread([&frontEnd] { frontEnd->RaiseFromOtherInstance(); }).join();
        // The UI thread was blocked in join, so the raising can only show once the event loop runs
        // again, hence the delay. The dialog pointer is captured by value because the outer lambda
        // has ended by then.
        QTimer::singleShot(50, [&, dialog] {
            raised = dialog;
            active = dialog->isActiveWindow();
            qobject_cast<QPushButton*>(sendora::FindControl(dialog, 2))->click();
        });
    });
    EXPECT_EQ(frontEnd->RunMainDialog(""), sendora::IDCANCEL);
    EXPECT_NE(raised, nullptr);
    EXPECT_FALSE(activeBefore);
    EXPECT_TRUE(active);
    EXPECT_EQ(sendora::MainWindow(), nullptr);
}

TEST_F(FrontEndTest, TheSimpleDialogEndsWithOkAfterAMissingPackage) {
    StartPrinter();
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    QTimer::singleShot(0, [] {
        qobject_cast<QPushButton*>(sendora::FindControl(sendora::MainWindow(), 1006))->click();
    });
    EXPECT_EQ(frontEnd->RunSimpleDialog((m_packages / "gone.vpk").string()), sendora::IDOK);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Text(sendora::ids::kPackageNotFoundShort)});
}

TEST_F(FrontEndTest, ThePrinterSearchShowsTheWaitCursorWhileItRuns) {
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        const sendora::CWaitCursor outer;
        // Both guards must be gone before the override cursor is null again.
        const sendora::CWaitCursor inner;  // nested searches keep one cursor
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FrontEndTest, APackageFromTheCommandLineStandsInThePathField) {
    // The stored file exists and would be shown by itself, so the test proves that the command
    // line wins.
    StoreLastFilePath(MakePackage("last.vpk").string());
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* dialog = sendora::MainWindow();
        shown = dialog->findChild<QLineEdit*>()->text();
        qobject_cast<QPushButton*>(sendora::FindControl(dialog, 2))->click();
    });
    EXPECT_EQ(frontEnd->RunMainDialog("/media/usb/<b>new</b>.vpk"), sendora::IDCANCEL);
    EXPECT_EQ(shown, QStringLiteral("/media/usb/<b>new</b>.vpk"));
    EXPECT_EQ(StoredFiles(), 0);  // nothing is sent until Transfer is pressed
}

TEST_F(FrontEndTest, ATerminationSignalClosesTheDialogAndItsBoxes) {
    StartPrinter();
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    sendora::MessageBox::DisarmScript();  // a real box must be open when the signal comes
    bool boxShown = false;
    QTimer::singleShot(0, [&] {
        // Transfer with an empty path opens the "could not find" box.
        qobject_cast<QPushButton*>(sendora::FindControl(sendora::MainWindow(), 2003))->click();
    });
    // Fires in the event loop of the box, while the click of the first timer has not yet returned.
    QTimer::singleShot(200, [&] {
        boxShown = QApplication::activeModalWidget() != nullptr;
        // As the signal watcher delivers it: from another thread.
        std::thread([] { sendora::RequestTermination(); }).join();
    });
    EXPECT_EQ(frontEnd->RunMainDialog(""), sendora::IDCANCEL);
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                QApplication::activeModalWidget() == nullptr);
    // Later boxes are not shown at all while the program ends.
    EXPECT_EQ(
        frontEnd->Ui().ShowMessage("later", sendora::MsgIcon::Error, sendora::MsgButtons::YesNo),
        sendora::MsgAnswer::No);
    // The request holds for the whole process and would keep later tests from showing boxes.
    sendora::ResetTerminationRequest();
}

TEST_F(FrontEndTest, FileNamesAndIniTextsAreShownAsPlainText) {
    WriteIni("[MSG]\nSubMsg=<u>underlined\n");
    auto frontEnd = Make();
    ASSERT_NE(frontEnd, nullptr);
    std::vector<QLabel*> marked;
    qsizetype seen = 0;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = sendora::MainWindow();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->text().contains(QStringLiteral("<u>"))) continue;
            ++seen;
            // A QLabel left at its default format guesses, and would take such a text for markup.
            if (label->textFormat() != Qt::PlainText) marked.push_back(label);
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });
    frontEnd->RunSimpleDialog((m_packages / "<u>name.vpk").string());
    EXPECT_EQ(seen, 2);  // the INI text and the package's name
    EXPECT_TRUE(marked.empty());
}

}  // namespace
}  // namespace dialogs_test
