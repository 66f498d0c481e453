// The one-button dialog: its package text, and how each result ends it or keeps it open.
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>

#include "dialog_fixture.h"
#include "sendora/common/format_text.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/tr_progress_dlg.h"
#include "sendora/dialogs/vpk_transfer_simple_dlg.h"
#include "sendora/resources/string_table.h"

namespace dialogs_test {
namespace {

namespace fs = std::filesystem;
using sendora::CVPK_TransferSimpleDlg;
using sendora::FindControl;

class SimpleDialogTest : public DialogTest {
  protected:
    // The dialog is shown with show(), not run modally, so a test can act on it and then read its
    // result and visibility. The package need not exist at this point, and the caller owns the
    // dialog.
    std::unique_ptr<CVPK_TransferSimpleDlg> OpenDialog(const fs::path& package) {
        auto dialog = std::make_unique<CVPK_TransferSimpleDlg>(m_ui, m_connection);
        dialog->SetPackagePath(package.string());
        dialog->InitDialog();
        dialog->show();
        return dialog;
    }
    static QPushButton* TransferButton(const CVPK_TransferSimpleDlg& dialog) {
        return qobject_cast<QPushButton*>(FindControl(&dialog, 1006));
    }
};

TEST_F(SimpleDialogTest, ThePackageTextShowsTheFileNameAsItIs) {
    // The second name holds percent signs that a printf-style formatter would take for
    // placeholders. Neither file is created, because showing the name needs the path alone.
    for (const char* name : {"Labels.vpk", "50%off %s %d.vpk"}) {
        auto dialog = OpenDialog(m_packages / name);
        auto* text = qobject_cast<QLabel*>(FindControl(dialog.get(), 1015));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), std::string("Transfer Package File : ") + name);
    }
}

TEST_F(SimpleDialogTest, EnterTransfersWithoutAConfirmationAndEndsWithOk) {
    StartPrinter();
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog(package);

    // The whole transfer runs inside this key press, so the checks below can read its outcome
    // without waiting.
    QTest::keyClick(TransferButton(*dialog), Qt::Key_Return);

    // Exactly one message: a confirmation question before the transfer would appear here as a
    // second entry.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Text(sendora::ids::kTransferDone)});
    EXPECT_EQ(dialog->result(), sendora::IDOK);
    EXPECT_FALSE(dialog->isVisible());
    // Success stores the package path for the next start; the failing and cancelled transfers
    // tested below leave it empty.
    EXPECT_EQ(StoredLastFilePath(), package.string());
    EXPECT_EQ(StoredFiles(), 1);
}

TEST_F(SimpleDialogTest, EachResultEndsOrKeepsTheDialog) {
    struct Case {
        const char* what;
        std::vector<std::string> simArgs;
        // A function, not a path, so each package is made when its row runs. Were the packages
        // made with the table, the trusted key of the last row would be installed before the first
        // row and spoil the earlier ones.
        std::function<fs::path(SimpleDialogTest&)> package;
        std::string message;
        bool staysOpen;
        // Checked only for a dialog that ended; the 0 in rows that stay open is a filler.
        int result;
    };
    const std::vector<Case> cases = {
        {"package deleted",
         {},
         [](SimpleDialogTest& t) {
             // Made and then removed, so the path is well formed and only the file is missing.
             const fs::path p = t.MakePackage("Gone.vpk");
             fs::remove(p);
             return p;
         },
         Text(sendora::ids::kPackageNotFoundShort),
         false,
         sendora::IDOK},
        {"not a zip archive",
         {},
         [](SimpleDialogTest& t) {
             const fs::path p = t.m_packages / "Broken.vpk";
             // The file exists and has the right extension, so the failure comes from its content.
             // Like a missing package, it ends the dialog with IDOK: the result does not tell
             // failure from success, the message does.
             std::ofstream(p) << "this is not a zip archive";
             return p;
         },
         Text(sendora::ids::kPackageProblem),
         false,
         sendora::IDOK},
        {"printer refuses the file",
         {"--fault", "refuse@header"},
         [](SimpleDialogTest& t) { return t.MakePackage("Labels.vpk"); },
         Text(sendora::ids::kTransferFailed),
         true,
         0},
        // Last: the key stays installed.
        {"not signed, with a trusted key installed",
         {},
         [](SimpleDialogTest& t) {
             t.InstallTrustedKey();
             return t.MakePackage("Labels.vpk");
         },
         sendora::FormatText(Text(sendora::ids::kSignatureRefused),
                             {"Labels.vpk", Text(sendora::ids::kSignatureMissing)}),
         true,
         0},
    };
    for (const Case& c : cases) {
        // A printer is started for each row with that row's own arguments, so the injected fault
        // is in place before the button is clicked.
        StartPrinter(c.simArgs);
        auto dialog = OpenDialog(c.package(*this));
        TransferButton(*dialog)->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(dialog->isVisible(), c.staysOpen) << c.what;
        if (!c.staysOpen) {
            EXPECT_EQ(dialog->result(), c.result) << c.what;
        }
        // Holds after every row because none of them succeeds, not even those that end with IDOK.
        EXPECT_EQ(StoredLastFilePath(), "") << c.what;
    }
}

// A queue before the last got nothing: never the success message alone; the dialog says which
// printer did not receive its files and stays open, as after any failure.
TEST_F(SimpleDialogTest, APartialDeliveryNamesThePrinterThatGotNothingAndStaysOpen) {
    StartPrinterAfterADeadQueue();
    auto dialog = OpenDialog(MakePackage("Labels.vpk"));

    TransferButton(*dialog)->click();

    // The order counts: first the message about the dead queue while the run goes on, then the
    // summary that names the printer and the cause.
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                  Text(sendora::ids::kNoPrinter),
                                  Text(sendora::ids::kUndeliveredPrinters,
                                       "QL Back Room: " + Text(sendora::ids::kCausePortRefused))}));
    EXPECT_TRUE(dialog->isVisible());
    // A partial delivery is treated as a failure here, so the path is not stored, although the
    // working printer kept its file.
    EXPECT_EQ(StoredLastFilePath(), "");
    EXPECT_EQ(StoredFiles(), 1);
}

TEST_F(SimpleDialogTest, CancelInTheProgressDialogEndsWithCancel) {
    // The transfer must last long enough to be caught halfway: a window of 8388608 bytes at
    // 16000000 bits a second takes about 4.2 seconds.
    StartPrinter({"--window", "8388608", "--link-bps", "16000000"});
    const fs::path package = MakePackage("Labels.vpk", kCancelledFileBytes);
    // Set before the click, because the progress dialog first exists during the transfer. The
    // timer is a child of that dialog and is deleted with it.
    sendora::QtUserInterface::SetProgressObserver([](sendora::CTrProgressDlg& progress) {
        auto* poll = new QTimer(&progress);
        QObject::connect(poll, &QTimer::timeout, &progress, [&progress, poll] {
            // Waits for a bar strictly between 0 and 100, so the cancel falls after some data has
            // gone and before the transfer is complete.
            if (progress.CancelButton()->isEnabled() && progress.ProgressBar()->value() > 0 &&
                progress.ProgressBar()->value() < 100) {
                progress.CancelButton()->click();
                poll->stop();
            }
        });
        poll->start(5);
    });
    auto dialog = OpenDialog(package);

    TransferButton(*dialog)->click();

    EXPECT_EQ(TakeMessages(),
              std::vector<std::string>{Text(sendora::ids::kTransferCancelledShort)});
    EXPECT_FALSE(dialog->isVisible());
    // IDCANCEL sets a cancelled transfer apart from the IDOK of a finished one or of an unusable
    // package.
    EXPECT_EQ(dialog->result(), sendora::IDCANCEL);
    EXPECT_EQ(StoredLastFilePath(), "");
}

TEST_F(SimpleDialogTest, DroppedFilesAreIgnored) {
    const fs::path package = MakePackage("Labels.vpk");
    auto dialog = OpenDialog(package);
    QMimeData data;
    // The dropped file is a real package under another name, so a dialog that did take drops would
    // show it in PackagePath.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(MakePackage("Other.vpk").string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &enter);
    // Qt creates a drag event as not accepted, so it turns accepted only if a handler takes it.
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(dialog->PackagePath(), package.string());
}

}  // namespace
}  // namespace dialogs_test
