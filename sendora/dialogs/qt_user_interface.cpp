#include "sendora/dialogs/qt_user_interface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>

#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/message_box.h"
#include "sendora/dialogs/qt_progress_view.h"
#include "sendora/dialogs/tr_progress_dlg.h"

namespace sendora {

namespace {

std::function<void(CTrProgressDlg&)>& ProgressObserver() {
    static std::function<void(CTrProgressDlg&)> observer;
    return observer;
}

constexpr int kSendingAnimation = 1110;

}  // namespace

void QtUserInterface::SetProgressObserver(std::function<void(CTrProgressDlg&)> observer) {
    ProgressObserver() = std::move(observer);
}

MsgAnswer QtUserInterface::ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) {
    return MessageBox::Show(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                            icon, buttons);
}

void QtUserInterface::RunProgress(std::atomic<bool>& cancelRequested,
                                  const std::function<void(ProgressView&)>& started) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [&] { RunProgress(cancelRequested, started); }, Qt::BlockingQueuedConnection);
        return;
    }

    CTrProgressDlg dialog(MainWindow());
    dialog.m_aviResourceId = kSendingAnimation;
    dialog.SetCancelFlag(&cancelRequested);
    dialog.setWindowModality(Qt::ApplicationModal);
    QtProgressView view(&dialog);

    // Hiding the dialog at 100 % must not end the run, so the run has its own loop rather
    // than the dialog's.
    QEventLoop loop;
    QObject::connect(&dialog, &CTrProgressDlg::finishedRun, &loop, &QEventLoop::quit);
    dialog.show();
    QTimer::singleShot(0, &dialog, [&] {
        if (ProgressObserver()) ProgressObserver()(dialog);
        started(view);
    });
    loop.exec(QEventLoop::DialogExec);
    view.Detach();
}

}  // namespace sendora
