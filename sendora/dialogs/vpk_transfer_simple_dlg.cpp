#include "sendora/dialogs/vpk_transfer_simple_dlg.h"

#include <QKeyEvent>
#include <QPushButton>

#include "sendora/app/custom_message.h"
#include "sendora/app/profile.h"
#include "sendora/common/path_functions.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_result_messages.h"
#include "ui_transfer_simple_dlg.h"

namespace sendora {

namespace {
constexpr int kTransferButton = 1006;
constexpr int kPackageText = 1015;
}  // namespace

CVPK_TransferSimpleDlg::CVPK_TransferSimpleDlg(UserInterface& ui, PrinterConnection& connection)
    : CVPK_TransferDlg(ui, connection, NoTemplate{}),
      m_simpleForm(std::make_unique<Ui::CVPK_TransferSimpleDlg>()) {
    m_simpleForm->setupUi(this);
    ApplyDialogTemplate(this, {141, {214, 78}, 8});
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_simpleForm->transfer1006->installEventFilter(this);
    m_simpleForm->transfer1006->setDefault(true);
    connect(m_simpleForm->transfer1006, &QPushButton::clicked, this,
            &CVPK_TransferSimpleDlg::OnTransfer);
    connect(m_simpleForm->exit2, &QPushButton::clicked, this, &QDialog::reject);
    // Files dropped on this dialog are ignored.
    setAcceptDrops(false);
}

CVPK_TransferSimpleDlg::~CVPK_TransferSimpleDlg() = default;

// Does not call the base version, which would replace the caller's path with the one stored in the
// profile and look for a path field.
void CVPK_TransferSimpleDlg::OnInitDialog() {
    ApplyCustomMessage(kSubMsgKey, 1011, kSubMsgLimit);
    setWindowIcon(m_hIcon);
    ShowStaticIcon();
    if (QWidget* package = FindControl(this, kPackageText)) {
        // The template text is the format; the file name is only its argument, so a '%' in
        // the name is shown as it is.
        const QString name = QString::fromStdString(GetFileNamePart(m_state.m_strPackagePath));
        SetControlText(package, FormatWithOneString(ControlText(package), name));
    }
    m_simpleForm->transfer1006->setFocus(Qt::OtherFocusReason);
}

void CVPK_TransferSimpleDlg::OnTransfer() {
    if (!HasUsablePrinter()) return;
    JobReport report;
    const JobResult result =
        TransferPackage(m_connection, m_ui, m_state, m_state.m_strPackagePath, false, &report);
    if (result == JOB_OK) {
        Profile::ForApplication().SetLastFilePath(m_state.m_strPackagePath);
        done(IDOK);
        return;
    }
    const SimpleDialogNext next = ShowSimpleTransferResult(m_ui, result, m_state.m_strPackagePath);
    ShowUndeliveredPrinters(m_ui, report);
    switch (next) {
        case SimpleDialogNext::EndOk:
            done(IDOK);
            break;
        case SimpleDialogNext::EndCancel:
            done(IDCANCEL);
            break;
        case SimpleDialogNext::Stay:
            break;
    }
}

void CVPK_TransferSimpleDlg::ShowTransferResult(int result) {
    // Only shows the message; the answer about what comes next is dropped here, while OnTransfer
    // calls the function itself to use it.
    ShowSimpleTransferResult(m_ui, static_cast<JobResult>(result), m_state.m_strPackagePath);
}

bool CVPK_TransferSimpleDlg::eventFilter(QObject* watched, QEvent* event) {
    // Handled here because the base filter knows just the ids 2002 and 2003, and this button is
    // 1006.
    if (event->type() == QEvent::KeyPress && watched == m_simpleForm->transfer1006) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnTransfer();
            return true;
        }
    }
    return CVPK_TransferDlg::eventFilter(watched, event);
}

}  // namespace sendora
