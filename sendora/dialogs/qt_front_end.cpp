#include "sendora/dialogs/qt_front_end.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QTranslator>
#include <QWidget>
#include <cstdlib>

#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/qt_user_interface.h"
#include "sendora/dialogs/ui_text.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"

namespace sendora {

namespace {

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

class QtFrontEnd : public FrontEnd {
  public:
    QtFrontEnd(int& argc, char** argv) {
        // A program makes its application object here; a test that has one already keeps it.
        if (QApplication::instance() == nullptr) m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(AppDisplayName());
        // The dialogs run their own loops; closing the last window must not end them.
        QApplication::setQuitOnLastWindowClosed(false);
        InitDialogResources();
        QApplication::setWindowIcon(LoadAppIcon());
        // The toolkit's own texts (the file dialog's) in the language of the program's texts,
        // when the system has them.
        if (IsJapaneseUi() && m_qtTexts.load(QStringLiteral("qtbase_ja"),
                                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(&m_qtTexts);
        }
    }

    UserInterface& Ui() override { return m_ui; }

    int RunMainDialog(const std::string& packagePath) override {
        CVPK_TransferDlg dialog(m_ui);
        dialog.SetInitialPath(packagePath);
        return Run(dialog);
    }

    int RunSimpleDialog(const std::string& packagePath) override {
        CVPK_TransferSimpleDlg dialog(m_ui);
        dialog.SetPackagePath(packagePath);
        return Run(dialog);
    }

    void RaiseFromOtherInstance() override {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                QWidget* window = MainWindow();
                if (window == nullptr || !window->isVisible()) return;
                // Brought to the front, not restored when minimised.
                window->raise();
                window->activateWindow();
            },
            Qt::QueuedConnection);
    }

  private:
    static int Run(CVPK_TransferDlg& dialog) {
        SetMainWindow(&dialog);
        const int result = dialog.DoModal();
        SetMainWindow(nullptr);
        return result;
    }

    std::unique_ptr<QApplication> m_app;
    QTranslator m_qtTexts;
    QtUserInterface m_ui;
};

}  // namespace

std::unique_ptr<FrontEnd> CreateQtFrontEnd(int& argc, char** argv) {
    if (!HasDisplay()) return nullptr;
    return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace sendora
