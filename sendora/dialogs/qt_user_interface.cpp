#include "sendora/dialogs/qt_user_interface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/message_box.h"
#include "sendora/dialogs/qt_progress_view.h"
#include "sendora/dialogs/tr_progress_dlg.h"
#include "sendora/system/termination.h"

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
    // The session is ending (SIGTERM at logout): nobody would answer a box any more.
    if (TerminationRequested()) return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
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
    dialog.show();  // initialises the dialog, which clears the cancel flag
    // SIGTERM (logout), SIGINT and SIGHUP press Cancel, even while the button is greyed.
    const TerminationSubscription cancelOnSignal(
        [&cancelRequested] { cancelRequested.store(true); });
    QTimer::singleShot(0, &dialog, [&] {
        if (ProgressObserver()) ProgressObserver()(dialog);
        started(view);
    });
    loop.exec(QEventLoop::DialogExec);
    view.Detach();
}

bool QtUserInterface::WaitBeforeRetry(std::chrono::milliseconds wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return WaitUnlessTerminated(wait);
    }
    QEventLoop loop;
    std::atomic<bool> terminated{false};
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    // The signal's call comes on the watching thread: the loop is quit on its own.
    const TerminationSubscription endOnSignal([&] {
        terminated.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!terminated.load()) loop.exec();
    return !terminated.load();
}

}  // namespace sendora
