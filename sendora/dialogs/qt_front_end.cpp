#include "sendora/dialogs/qt_front_end.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTranslator>
#include <QWidget>
#include <cstdlib>

#include "sendora/common/wait_cursor.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/qt_user_interface.h"
#include "sendora/dialogs/tr_progress_dlg.h"
#include "sendora/dialogs/ui_text.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"
#include "sendora/system/termination.h"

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
    QtFrontEnd(int& argc, char** argv, PrinterConnection& connection) : m_connection(connection) {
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
        // The wait cursor the printer-list search asks for. The search runs on this thread
        // and blocks its loop, so the cursor is set at once rather than queued.
        SetWaitCursorHandler([](bool busy) {
            if (QThread::currentThread() != qApp->thread()) return;
            if (busy) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
            } else {
                QApplication::restoreOverrideCursor();
            }
        });
        // SIGTERM at logout (and SIGINT, SIGHUP): the running transfer is cancelled by its
        // progress dialog; the open boxes and the dialog close so the program can end.
        m_onTermination = std::make_unique<TerminationSubscription>(
            [] { QMetaObject::invokeMethod(qApp, CloseForTermination, Qt::QueuedConnection); });
    }

    ~QtFrontEnd() override {
        m_onTermination.reset();
        SetWaitCursorHandler(nullptr);
    }

    UserInterface& Ui() override { return m_ui; }

    int RunMainDialog(const std::string& packagePath) override {
        CVPK_TransferDlg dialog(m_ui, m_connection);
        dialog.SetInitialPath(packagePath);
        return Run(dialog);
    }

    int RunSimpleDialog(const std::string& packagePath) override {
        CVPK_TransferSimpleDlg dialog(m_ui, m_connection);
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
        // A request that came before the window existed: a queued close would find none.
        const int result = TerminationRequested() ? IDCANCEL : dialog.DoModal();
        SetMainWindow(nullptr);
        return result;
    }

    // Ends every box and dialog but the progress dialog, which ends with its run.
    static void CloseForTermination() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || qobject_cast<CTrProgressDlg*>(widget) != nullptr) continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                box->done(QMessageBox::No);
            } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            }
        }
        if (auto* window = qobject_cast<QDialog*>(MainWindow())) window->reject();
    }

    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<TerminationSubscription> m_onTermination;
    QTranslator m_qtTexts;
    QtUserInterface m_ui;
    PrinterConnection& m_connection;
};

}  // namespace

std::unique_ptr<FrontEnd> CreateQtFrontEnd(int& argc, char** argv, PrinterConnection& connection) {
    if (!HasDisplay()) return nullptr;
    return std::make_unique<QtFrontEnd>(argc, argv, connection);
}

}  // namespace sendora
