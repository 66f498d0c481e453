#include "sendora/dialogs/tr_progress_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMovie>

#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/ui_text.h"
#include "sendora/resources/string_table.h"
#include "ui_tr_progress_dlg.h"

namespace sendora {

bool IsEnterOrEscape(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

CTrProgressDlg::CTrProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::CTrProgressDlg>()) {
    InitDialogResources();
    m_ui->setupUi(this);
    ApplyDialogTemplate(this, {2100, {200, 124}, 8});
    m_ui->file2102->setTextFormat(Qt::PlainText);  // it shows a file name
    // An auto-default button would be pressed by Enter in the dialog.
    m_ui->cancel2->setAutoDefault(false);
    // The focused button sees key presses before the dialog does, so keyPressEvent alone would not
    // stop them.
    m_ui->cancel2->installEventFilter(this);
    connect(m_ui->cancel2, &QPushButton::clicked, this, &CTrProgressDlg::OnCancel);
}

CTrProgressDlg::~CTrProgressDlg() {
    if (m_processingDialog) m_processingDialog->Destroy();
    // It was created without a parent that would delete it. The QPointer is null if the dialog is
    // already gone, and deleting null does nothing.
    delete m_processingDialog.data();
}

void CTrProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) OnInitDialog();
}

// Runs once, at the first show. The cancel flag and m_aviResourceId must be set before then; a
// cancel raised earlier is cleared here.
void CTrProgressDlg::OnInitDialog() {
    m_initialised = true;
    m_processingDialog = new CDevProgDlg();
    setWindowTitle(AppDisplayName());
    if (m_cancelRequested != nullptr) m_cancelRequested->store(false);

    m_movie = new QMovie(QStringLiteral(":/sendora/animations/clip%1.gif").arg(m_aviResourceId),
                         QByteArray(), this);
    m_ui->animation2101->setMovie(m_movie);
    m_movie->start();

    m_ui->progress2104->setRange(0, 100);
    m_ui->progress2104->setValue(0);
    // The texts a run shows before the first progress report: no file yet, 0 %.
    SetFileText(FormatWithOneString(UiString(ids::kTransferring), QString()));
    SetPercent(0);
}

void CTrProgressDlg::OnCancel() {
    if (m_cancelRequested != nullptr) m_cancelRequested->store(true);
}

void CTrProgressDlg::SetCancelEnabled(bool enabled) {
    m_ui->cancel2->setEnabled(enabled);
}

void CTrProgressDlg::SetFileText(const QString& text) {
    if (m_ui->file2102->text() != text) m_ui->file2102->setText(text);
}

void CTrProgressDlg::SetPercent(unsigned percent) {
    // Clamped before the cast, so 250 shows as 100 and a huge value cannot turn negative.
    const int value = static_cast<int>(std::min(percent, 100u));
    m_ui->progress2104->setValue(value);
    m_ui->percent2103->setText(QStringLiteral("%1 %").arg(value));
}

// The processing dialog is created at the first show, so before that this only hides the dialog.
void CTrProgressDlg::ShowProcessing() {
    if (IsProcessingShown()) return;
    hide();
    if (m_processingDialog) m_processingDialog->ShowCentredOver(MainWindow());
}

void CTrProgressDlg::SetPrinterRows(const QStringList& rows) {
    if (m_rows == nullptr) {
        m_rows = new QLabel(this);
        m_rows->setObjectName(QStringLiteral("printerRows"));
        m_rows->setTextFormat(Qt::PlainText);  // queue names and file names
        m_rowsTop = height();
        SetFileText(QString());
    }
    const QString text = rows.join(QLatin1Char('\n'));
    if (m_rows->text() == text) return;
    m_rows->setText(text);
    m_rows->adjustSize();
    const int margin = m_ui->progress2104->x();
    m_rows->move(margin, m_rowsTop);
    setFixedSize(std::max(width(), m_rows->width() + 2 * margin),
                 m_rowsTop + m_rows->height() + margin);
    m_rows->show();
}

bool CTrProgressDlg::IsProcessingShown() const {
    return m_processingDialog && m_processingDialog->isVisible();
}

void CTrProgressDlg::Finish() {
    if (m_finished) return;
    // Set before the signal goes out, so a repeated or re-entrant call cannot emit it twice.
    m_finished = true;
    if (m_processingDialog) m_processingDialog->Destroy();
    hide();
    emit finishedRun();
}

QLabel* CTrProgressDlg::FileLabel() const {
    return m_ui->file2102;
}
QLabel* CTrProgressDlg::PercentLabel() const {
    return m_ui->percent2103;
}
QProgressBar* CTrProgressDlg::ProgressBar() const {
    return m_ui->progress2104;
}
QPushButton* CTrProgressDlg::CancelButton() const {
    return m_ui->cancel2;
}

void CTrProgressDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTrProgressDlg::closeEvent(QCloseEvent* event) {
    // The close command is greyed: only the end of the transfer closes the dialog.
    if (m_finished) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// Returning true keeps the key from the button; Space still reaches it and presses Cancel.
bool CTrProgressDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && IsEnterOrEscape(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace sendora
