// The main transfer dialog: the person types, browses to or drops a Transfer Package and
// presses Transfer (or Enter in the path field). A failure is reported and the dialog stays;
// a success stores the package's full path as "LastFilePath" and ends the dialog with IDOK.
// Exit, Escape and closing the window end it with IDCANCEL.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>
#include <string>

#include "sendora/common/user_interface.h"
#include "sendora/dialogs/browse_start.h"
#include "sendora/dialogs/icon_button_set.h"
#include "sendora/job/package_job_state.h"

namespace Ui {
class CVPK_TransferDlg;
}
class QLineEdit;

namespace sendora {

class PrinterConnection;

// Dialog results, as the classic dialog ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CVPK_TransferDlg : public QDialog {
    Q_OBJECT

  public:
    // `connection`: the program's, whose printers the dialog's transfers serve.
    CVPK_TransferDlg(UserInterface& ui, PrinterConnection& connection);
    ~CVPK_TransferDlg() override;

    // Initialises the dialog (once) and runs it modally; returns IDOK or IDCANCEL.
    int DoModal();
    // The initialisation DoModal runs before the dialog becomes visible.
    void InitDialog();

    // Turns a job result into this dialog's message box.
    virtual void ShowTransferResult(int result);

    // The path field's text; empty when the dialog has no path field.
    QString GetPackageFieldText() const;

    const std::string& PackagePath() const { return m_state.m_strPackagePath; }
    void SetPackagePath(std::string path) { m_state.m_strPackagePath = std::move(path); }
    // A package named on the command line: shown in the path field in place of the last one
    // transferred. Nothing is sent until Transfer is pressed.
    void SetInitialPath(std::string path) { m_strInitialPath = std::move(path); }

    // Test hook: replaces the file dialog of Browse. Gets where it would open and its
    // filters; returns the chosen path, or an empty text for Cancel.
    using FileDialogHook = std::function<QString(const BrowseStart&, const QStringList& filters)>;
    static void SetFileDialogHook(FileDialogHook hook);

    PackageJobState m_state;  // m_strPackagePath and m_bUnattended of the transfer job

  protected:
    // For the simple dialog, which brings its own template.
    struct NoTemplate {};
    CVPK_TransferDlg(UserInterface& ui, PrinterConnection& connection, NoTemplate);

    virtual void OnInitDialog();
    virtual void OnTransfer();
    virtual void OnBrowse();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // ApplyCustomMessage for control `controlId` of this dialog.
    void ApplyCustomMessage(std::string_view key, int controlId, unsigned limit);
    // Shows icon 100 in the template's static icon.
    void ShowStaticIcon();
    bool HasUsablePrinter();

    UserInterface& m_ui;
    PrinterConnection& m_connection;
    CIconButtonSet m_iconButtons;
    QIcon m_hIcon;

  private:
    QLineEdit* PathField() const;

    std::unique_ptr<Ui::CVPK_TransferDlg> m_form;
    std::string m_strInitialPath;
    bool m_initialised = false;
};

// Icon 100 in all its sizes.
QIcon LoadAppIcon();

}  // namespace sendora
