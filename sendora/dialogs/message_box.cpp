/*
 * Answers message requests either from a script or with a real box. Show first asks the shared
 * Script, which is guarded by its mutex; only when it is not armed does the call go on to the
 * application's thread, where ShowOnUiThread runs the box. Callers on other threads block until
 * that has returned. ArmScript, DisarmScript and TakeShownMessages work on the same Script, so it
 * affects calls from every thread.
 */
#include "sendora/dialogs/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <mutex>

#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/ui_text.h"

namespace sendora {

namespace {

// The armed flag is separate from the answers because a script without answers still keeps boxes
// from being shown.
struct Script {
    std::mutex mutex;
    bool armed = false;
    std::deque<MsgAnswer> answers;
    std::vector<ShownMessage> shown;
};

Script& TheScript() {
    static Script script;
    return script;
}

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Exclamation:
            return QMessageBox::Warning;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// An open modal widget comes first, so that the box belongs to the dialog in use and not to the
// window behind it. Without either the box has no parent.
QWidget* OwnerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return MainWindow();
}

}  // namespace

MsgAnswer MessageBox::Show(const QString& text, MsgIcon icon, MsgButtons buttons) {
    {
        // The lock ends with this block. Held during the box's event loop, it would deadlock a
        // second Show made from that loop.
        Script& script = TheScript();
        std::lock_guard lock(script.mutex);
        if (script.armed) {
            script.shown.push_back({text.toStdString(), icon, buttons});
            // Armed with a single No, the first Yes/No message gets No and the second gets Yes.
            if (!script.answers.empty()) {
                const MsgAnswer answer = script.answers.front();
                script.answers.pop_front();
                return answer;
            }
            return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
        }
    }
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so that case is called
    // directly.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        return ShowOnUiThread(text, icon, buttons);
    }
    MsgAnswer answer = MsgAnswer::Cancel;
    // Capturing by reference works because this call does not return before the lambda has run.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowOnUiThread(text, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

MsgAnswer MessageBox::ShowOnUiThread(const QString& text, MsgIcon icon, MsgButtons buttons) {
    // Without a QApplication no widget can be made. A question is then answered No, unlike the Yes
    // of a script that has run out.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    QMessageBox box(ToQtIcon(icon), AppDisplayName(), text, QMessageBox::NoButton, OwnerWindow());
    const bool japanese = IsJapaneseUi();
    if (buttons == MsgButtons::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        yes->setText(japanese ? QStringLiteral("はい(&Y)") : QStringLiteral("&Yes"));
        no->setText(japanese ? QStringLiteral("いいえ(&N)") : QStringLiteral("&No"));
        box.setDefaultButton(yes);
        // Escape or closing the window counts as No.
        box.setEscapeButton(no);
    } else {
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        ok->setText(QStringLiteral("OK"));
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
    }
    // Text that looks like markup, such as a file name with angle brackets, is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    const int result = box.exec();
    if (buttons == MsgButtons::YesNo) {
        // Whatever ends the box other than Yes is taken as No.
        return result == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    return MsgAnswer::Ok;
}

void MessageBox::ArmScript(std::vector<MsgAnswer> answers) {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.armed = true;
    script.answers.assign(answers.begin(), answers.end());
    script.shown.clear();
}

// The recorded messages are kept, so they can still be taken after disarming.
void MessageBox::DisarmScript() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    script.armed = false;
    script.answers.clear();
}

std::vector<ShownMessage> MessageBox::TakeShownMessages() {
    Script& script = TheScript();
    std::lock_guard lock(script.mutex);
    std::vector<ShownMessage> shown;
    shown.swap(script.shown);
    return shown;
}

}  // namespace sendora
