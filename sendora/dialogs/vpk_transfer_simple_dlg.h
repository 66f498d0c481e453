// The one-button dialog for the single package beside the program: it names the package and
// transfers it without a confirmation question. Ends with IDOK after a success, a missing
// package or a package that cannot be unpacked; with IDCANCEL after a cancelled transfer,
// Exit, Escape or closing; stays open after other failures so the person can retry.
#pragma once

#include <memory>

#include "sendora/dialogs/vpk_transfer_dlg.h"

namespace Ui {
class CVPK_TransferSimpleDlg;
}

namespace sendora {

class CVPK_TransferSimpleDlg : public CVPK_TransferDlg {
    Q_OBJECT

  public:
    CVPK_TransferSimpleDlg(UserInterface& ui, PrinterConnection& connection);
    ~CVPK_TransferSimpleDlg() override;

    void ShowTransferResult(int result) override;

  protected:
    void OnInitDialog() override;
    void OnTransfer() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<Ui::CVPK_TransferSimpleDlg> m_simpleForm;
};

}  // namespace sendora
