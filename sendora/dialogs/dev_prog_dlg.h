// "Printer is processing.": the small window shown in place of the progress dialog while the
// printer stores the data it received. Enter, Escape and closing leave it open; the progress
// dialog destroys it when the transfer has ended.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class CDevProgDlg;
}

namespace sendora {

class CDevProgDlg : public QDialog {
    Q_OBJECT

  public:
    CDevProgDlg();
    ~CDevProgDlg() override;

    // Shows the dialog centred over `mainWindow` (over the screen when it is null), on top of
    // the window order, keeping the rest of the program disabled.
    void ShowCentredOver(const QWidget* mainWindow);

    // Ends it for good (the only way it closes).
    void Destroy();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<Ui::CDevProgDlg> m_ui;
    bool m_destroying = false;
};

}  // namespace sendora
