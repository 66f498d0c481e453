#include "sendora/dialogs/vpk_transfer_dlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "sendora/app/custom_message.h"
#include "sendora/app/profile.h"
#include "sendora/common/path_functions.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/ui_text.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_result_messages.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "ui_transfer_dlg.h"

namespace sendora {

namespace {

constexpr int kPathField = 2002;
constexpr int kTransferButton = 2003;
constexpr int kTransferImage = 5;

// Created at its first use and shared by all dialogs of the program; while it is empty, Browse
// opens the real file dialog.
CVPK_TransferDlg::FileDialogHook& FileDialogHookSlot() {
    static CVPK_TransferDlg::FileDialogHook hook;
    return hook;
}

bool IsEnter(const QEvent* event) {
    // The type is tested first, since the cast below is valid for key events only. Qt reports the
    // main key as Key_Return and the keypad's as Key_Enter.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

std::string ProgramFolder() {
    const PathResult program = GetProgramPath();
    return program.ok() ? GetFolderPart(program.path) : std::string();
}

// The local paths of a drag, in order; other kinds of items are left out.
QStringList DroppedPaths(const QMimeData* data) {
    QStringList paths;
    // A drag of plain text has no URLs and gives an empty list, which the drag handlers take as
    // nothing to accept.
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

QIcon LoadAppIcon() {
    InitDialogResources();
    QIcon icon;
    // One image per size, such as app100-16.png for 16x16, so that Qt need not scale a single
    // picture for the title bar and the dialog.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/sendora/images/app100-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

CVPK_TransferDlg::CVPK_TransferDlg(UserInterface& ui, PrinterConnection& connection)
    : CVPK_TransferDlg(ui, connection, NoTemplate{}) {
    // The delegated constructor has finished by now, so the icon is loaded before the controls are
    // built.
    m_form = std::make_unique<Ui::CVPK_TransferDlg>();
    m_form->setupUi(this);
    ApplyDialogTemplate(this, {2000, {287, 120}, 9});
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Key presses in these two controls go through eventFilter first, where Enter starts the
    // transfer.
    m_form->path2002->installEventFilter(this);
    m_form->transfer2003->installEventFilter(this);
    // Drops go to the dialog, not into the text of the field.
    m_form->path2002->setAcceptDrops(false);
    connect(m_form->transfer2003, &QPushButton::clicked, this, &CVPK_TransferDlg::OnTransfer);
    connect(m_form->browse2001, &QPushButton::clicked, this, &CVPK_TransferDlg::OnBrowse);
    connect(m_form->exit2, &QPushButton::clicked, this, &QDialog::reject);
}

// Common to both dialogs. It loads the icon but builds no controls, so a derived class has to set
// up its own form and apply its own template.
CVPK_TransferDlg::CVPK_TransferDlg(UserInterface& ui, PrinterConnection& connection, NoTemplate)
    : m_ui(ui), m_connection(connection) {
    InitDialogResources();
    m_hIcon = LoadAppIcon();
}

// Defined here because unique_ptr needs the complete Ui::CVPK_TransferDlg to delete the form, and
// the header only declares that type.
CVPK_TransferDlg::~CVPK_TransferDlg() = default;

void CVPK_TransferDlg::SetFileDialogHook(FileDialogHook hook) {
    FileDialogHookSlot() = std::move(hook);
}

int CVPK_TransferDlg::DoModal() {
    InitDialog();
    // reject() ends with 0; the transfer handlers end with the ids themselves.
    return exec() == IDOK ? IDOK : IDCANCEL;
}

void CVPK_TransferDlg::InitDialog() {
    // DoModal comes here too; without the flag, a dialog initialised beforehand would have its
    // path field and texts set a second time.
    if (m_initialised) return;
    m_initialised = true;
    OnInitDialog();
}

void CVPK_TransferDlg::ShowStaticIcon() {
    // Found by object name, so the same code serves both templates; without such a label nothing
    // is drawn.
    if (auto* icon = findChild<QLabel*>(QStringLiteral("icon100"))) {
        icon->setPixmap(m_hIcon.pixmap(icon->size()));
    }
}

void CVPK_TransferDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    ShowStaticIcon();
    // The stored path enters the state even when its file is gone; in that case only the field is
    // left as the template made it.
    m_state.m_strPackagePath = Profile::ForApplication().LastFilePath();
    ApplyCustomMessage(kMainMsgKey, 1010, kMainMsgLimit);
    // A path given by the caller wins over the stored one and is shown without a test that it
    // exists, so a mistyped one can be seen and corrected.
    if (!m_strInitialPath.empty()) {
        m_state.m_strPackagePath = m_strInitialPath;
        PathField()->setText(QString::fromStdString(m_strInitialPath));
    } else if (!m_state.m_strPackagePath.empty() && PathExists(m_state.m_strPackagePath)) {
        PathField()->setText(QString::fromStdString(m_state.m_strPackagePath));
    }
    setAcceptDrops(true);
    m_iconButtons.SetUp(this, {{kTransferButton, kTransferImage, true}});
    // With the focus here, Enter pressed right after opening already starts the transfer.
    PathField()->setFocus(Qt::OtherFocusReason);
}

void CVPK_TransferDlg::ApplyCustomMessage(std::string_view key, int controlId, unsigned limit) {
    // The qualifier is needed: inside the class the plain name finds this member function, which
    // hides the free one.
    sendora::ApplyCustomMessage(key, limit, m_ui, [this, controlId](const std::string& text) {
        SetControlText(FindControl(this, controlId), QString::fromStdString(text));
    });
}

// Asked before a job is started, so that without a reachable printer this one message appears and
// the dialog stays open.
bool CVPK_TransferDlg::HasUsablePrinter() {
    PrinterRefList reachable;
    if (ListReachablePrinters(m_connection.Printers(), reachable) > 0) return true;
    m_ui.ShowMessage(LoadString(ids::kNoPrinter), MsgIcon::Error, MsgButtons::Ok);
    return false;
}

QLineEdit* CVPK_TransferDlg::PathField() const {
    // The cast gives null when the control is not a line edit, so callers outside the
    // initialisation test the result.
    return qobject_cast<QLineEdit*>(FindControl(this, kPathField));
}

QString CVPK_TransferDlg::GetPackageFieldText() const {
    const QLineEdit* field = PathField();
    return field != nullptr ? field->text() : QString();
}

void CVPK_TransferDlg::OnTransfer() {
    if (!HasUsablePrinter()) return;
    const std::string text = GetPackageFieldText().toStdString();
    JobReport report;
    const JobResult result = TransferPackage(m_connection, m_ui, m_state, text, true, &report);
    if (result != JOB_OK) {
        ShowTransferResult(result);
        ShowUndeliveredPrinters(m_ui, report);
        return;
    }
    // Store the full path of the package that was sent. The job found a relative path in the
    // current folder, so it is completed from there (a bare name typed while the program runs
    // in its own folder becomes the path beside the program); stored as typed it would name
    // another file, or none, when the program next starts elsewhere.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(text, error);
    m_state.m_strPackagePath = error ? text : absolute.lexically_normal().string();
    Profile::ForApplication().SetLastFilePath(m_state.m_strPackagePath);
    done(IDOK);
}

void CVPK_TransferDlg::OnBrowse() {
    const QStringList filters =
        BuildFileFilter(UiString(ids::kFilterPackages) + UiString(ids::kFilterAllFiles) + "|");
    const BrowseStart start =
        ChooseBrowseStart(GetPackageFieldText().toStdString(),
                          Profile::ForApplication().LastFilePath(), ProgramFolder());
    QString chosen;
    // With a hook set no window opens. Both ways end in `chosen`, which stays empty on Cancel.
    if (FileDialogHookSlot()) {
        chosen = FileDialogHookSlot()(start, filters);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setNameFilters(filters);
        // Set before selectFile, which looks up a bare file name in the dialog's current
        // directory.
        dialog.setDirectory(start.directory);
        if (!start.selectFile.isEmpty()) dialog.selectFile(start.selectFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().constFirst();
        }
    }
    // Cancel keeps what was typed; a chosen path is only shown, and nothing is checked or sent
    // yet.
    if (!chosen.isEmpty()) {
        if (QLineEdit* field = PathField()) field->setText(chosen);
    }
}

void CVPK_TransferDlg::ShowTransferResult(int result) {
    // The job sets m_strPackagePath before its checks, so the message gets the path just tried and
    // not the last one that succeeded.
    ShowMainTransferResult(m_ui, static_cast<JobResult>(result), m_state.m_strPackagePath);
}

bool CVPK_TransferDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnter(event)) {
        const QVariant id = watched->property("controlId");
        // An object without the property gives an invalid QVariant and is passed on. Returning
        // true consumes the key press, so QDialog does not also click its default button for it.
        if (id.isValid() && (id.toInt() == kPathField || id.toInt() == kTransferButton)) {
            OnTransfer();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CVPK_TransferDlg::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without a local file is not accepted, and Qt then delivers no drop for it.
    if (acceptDrops() && !DroppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CVPK_TransferDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptDrops() && !DroppedPaths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CVPK_TransferDlg::dropEvent(QDropEvent* event) {
    // Every dropped item goes into the field in turn, so the last one stays; nothing starts.
    QLineEdit* field = PathField();
    const QStringList paths = DroppedPaths(event->mimeData());
    if (field == nullptr || paths.isEmpty()) return;
    for (const QString& path : paths) field->setText(path);
    event->acceptProposedAction();
}

}  // namespace sendora
