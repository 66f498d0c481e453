// The modal transfer progress dialog: an animation, "Transferring <file>", the percentage, a
// smooth bar and Cancel. Cancel only raises the cancel flag; the dialog stays until the
// transfer ends. Enter and Escape are swallowed and the window has no close command. At
// 100 % it gives way to the processing dialog.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>

#include "sendora/dialogs/dev_prog_dlg.h"

namespace Ui {
class CTrProgressDlg;
}
class QMovie;
class QLabel;
class QProgressBar;
class QPushButton;

namespace sendora {

class CTrProgressDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CTrProgressDlg(QWidget* parent = nullptr);
    ~CTrProgressDlg() override;

    // The animation played: 135 after construction; the transfer run plays 1110. Takes effect
    // when the dialog is initialised (shown).
    int m_aviResourceId = 135;

    void SetCancelFlag(std::atomic<bool>* cancelRequested) { m_cancelRequested = cancelRequested; }

    // Changes made by the transfer run (user-interface thread).
    void SetCancelEnabled(bool enabled);
    void SetFileText(const QString& text);  // only when it differs from the text shown
    void SetPercent(unsigned percent);      // bar and "%d %%"
    void ShowProcessing();                  // hide this, show "Printer is processing."
    // Several printers served side by side: one line per printer under the bar (the dialog
    // grows to hold them); the file line gives way to them.
    void SetPrinterRows(const QStringList& rows);
    bool IsProcessingShown() const;
    // Closes the processing dialog and ends the progress: emits `finished(QDialog::Accepted)`.
    void Finish();

    // Read access for tests and pictures.
    QLabel* FileLabel() const;
    QLabel* PercentLabel() const;
    QProgressBar* ProgressBar() const;
    QPushButton* CancelButton() const;
    QLabel* PrinterRowsLabel() const { return m_rows; }  // null until rows were shown
    QMovie* Animation() const { return m_movie; }
    CDevProgDlg* ProcessingDialog() const { return m_processingDialog.data(); }

  signals:
    void finishedRun();

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnInitDialog();
    void OnCancel();

    std::unique_ptr<Ui::CTrProgressDlg> m_ui;
    QMovie* m_movie = nullptr;
    QLabel* m_rows = nullptr;
    int m_rowsTop = 0;  // the template's height: the rows go below it
    QPointer<CDevProgDlg> m_processingDialog;
    std::atomic<bool>* m_cancelRequested = nullptr;
    bool m_initialised = false;
    bool m_finished = false;
};

// Whether a key press is the Enter or Escape that the progress dialogs swallow.
bool IsEnterOrEscape(const QKeyEvent* event);

}  // namespace sendora
