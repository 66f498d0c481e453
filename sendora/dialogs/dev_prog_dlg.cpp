#include "sendora/dialogs/dev_prog_dlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/ui_text.h"
#include "ui_dev_prog_dlg.h"

namespace sendora {

CDevProgDlg::CDevProgDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::CDevProgDlg>()) {
    m_ui->setupUi(this);
    ApplyDialogTemplate(this, {2150, {171, 37}, 8});
    setWindowTitle(AppDisplayName());
    setWindowModality(Qt::ApplicationModal);
}

CDevProgDlg::~CDevProgDlg() = default;

void CDevProgDlg::ShowCentredOver(const QWidget* mainWindow) {
    const QRect outer = mainWindow != nullptr && mainWindow->isVisible()
                            ? mainWindow->frameGeometry()
                            : QGuiApplication::primaryScreen()->availableGeometry();
    // Shown first, so the frame's size is known when it is placed.
    show();
    const QSize own = frameGeometry().size();
    // Halves truncated toward zero, as the classic placement computes them.
    const int left = (outer.left() + outer.right() + 1 - own.width()) / 2;
    const int top = (outer.top() + outer.bottom() + 1 - own.height()) / 2;
    move(left, top);
    raise();
}

void CDevProgDlg::Destroy() {
    m_destroying = true;
    close();
}

void CDevProgDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do nothing here.
    event->accept();
}

void CDevProgDlg::closeEvent(QCloseEvent* event) {
    if (m_destroying) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace sendora
