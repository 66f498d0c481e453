// The Qt front end as start-up uses it: the dialogs' results, the knock of a second instance,
// and no front end without a display.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <thread>

#include "dialog_fixture.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/qt_front_end.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/resources/string_table.h"

namespace dialogs_test {
namespace {

class SavedVariable {
  public:
    explicit SavedVariable(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_value = value;
        unsetenv(name);
    }
    ~SavedVariable() {
        if (m_value) setenv(m_name, m_value->c_str(), 1);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_value;
};

class FrontEndTest : public DialogTest {
  protected:
    std::unique_ptr<sendora::FrontEnd> Make() {
        int argc = 1;
        char name[] = "sendora";
        char* argv[] = {name, nullptr};
        return sendora::CreateQtFrontEnd(argc, argv);
    }
};

TEST_F(FrontEndTest, NoDisplayGivesNoFrontEnd) {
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
    bool activeBefore = true;
    QWidget other;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = sendora::MainWindow();
        ASSERT_NE(dialog, nullptr);
        // Another window has the focus when the second instance starts.
        other.show();
        other.activateWindow();
        QCoreApplication::processEvents();
        activeBefore = dialog->isActiveWindow();
        // The knock arrives on another thread, as the instance lock's listener delivers it.
        std::thread([&frontEnd] { frontEnd->RaiseFromOtherInstance(); }).join();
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

}  // namespace
}  // namespace dialogs_test
