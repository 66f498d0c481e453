// The progress and processing dialogs: the hand-over from the worker thread, the keys they
// swallow, the processing window's place, and a real transfer to a simulated printer.
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "dialog_fixture.h"
#include "sendora/dialogs/dev_prog_dlg.h"
#include "sendora/dialogs/dialog_template.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/qt_progress_view.h"
#include "sendora/dialogs/tr_progress_dlg.h"
#include "sendora/dialogs/vpk_transfer_dlg.h"
#include "sendora/resources/string_table.h"
#include "sendora/system/termination.h"

namespace dialogs_test {
namespace {

using sendora::CTrProgressDlg;
using sendora::ProgressView;
using sendora::QtProgressView;

// Checks how progress reported on a worker thread reaches dialogs that live on the user-interface
// thread. The setters of QtProgressView may be called from another thread, but the widgets change
// only once the user-interface thread handles its events, so a test joins the worker and then
// processes events, or lets a nested event loop do so. Tests that need the dialog made inside a
// run get it through SetProgressObserver, which must be set before the run starts, and watch it
// with a polling timer.
TEST(ProgressViewTest, AFloodOfWorkerUpdatesArrivesAsOneHandOverWithTheLatestState) {
    CTrProgressDlg dialog;
    dialog.show();
    QtProgressView view(&dialog);
    std::thread worker([&view] {
        for (unsigned i = 0; i < 20000; ++i) {
            // The percentage stays within 0 to 100. The last round, i = 19999, leaves 19999 % 101
            // = 1, the text with 19999, and Cancel disabled because the number is odd.
            view.SetPercent(i % 101);
            view.SetFileText("Transferring " + std::to_string(i));
            view.SetCancelEnabled(i % 2 == 0);
        }
        // Differs from the 1 the loop ends with, so the bar shows whether the very last call
        // arrived.
        view.SetPercent(42);
    });
    // This thread handles no events while it waits, so all 60001 calls are made before the first
    // hand-over can happen.
    worker.join();
    QCoreApplication::processEvents();

    EXPECT_EQ(view.DeliveredUpdates(), 1);
    EXPECT_EQ(dialog.ProgressBar()->value(), 42);
    EXPECT_EQ(dialog.PercentLabel()->text(), "42 %");
    EXPECT_EQ(dialog.FileLabel()->text(), "Transferring 19999");
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
}

TEST(ProgressViewTest, PrintersServedSideBySideShowOneRowEachUnderTheBar) {
    // The row texts compared below depend on the language; the setting is lifted again at the end
    // of the test.
    sendora::ForceLanguage(sendora::Language::English);
    CTrProgressDlg dialog;
    dialog.show();
    // Taken before any rows exist, to show later that the dialog grew for them.
    const int height = dialog.height();
    QtProgressView view(&dialog);
    using sendora::PrinterRowState;
    std::thread supervisor([&view] {
        view.SetPercent(30);
        // Percentage and file text appear only in the row that is sending. A cause is appended to
        // a printer not served, and left out when there is none, as in the second set of rows.
        view.SetPrinterRows({{"LS A", PrinterRowState::Sending, 40, "Transferring a"},
                             {"LS B", PrinterRowState::Waiting, 0, ""},
                             {"LS C", PrinterRowState::NotDelivered, 0, "", "no reply"}});
    });
    supervisor.join();
    QCoreApplication::processEvents();
    ASSERT_NE(dialog.PrinterRowsLabel(), nullptr);
    EXPECT_EQ(dialog.PrinterRowsLabel()->text(),
              "LS A: 40 %  Transferring a\nLS B: waiting\nLS C: not delivered: no reply");
    EXPECT_TRUE(dialog.PrinterRowsLabel()->isVisible());
    EXPECT_GT(dialog.height(), height);  // the rows have room of their own
    EXPECT_GE(dialog.PrinterRowsLabel()->y(), dialog.CancelButton()->y());
    EXPECT_EQ(dialog.PercentLabel()->text(), "30 %");
    // The label for a single file is emptied, since the rows carry their own file texts.
    EXPECT_EQ(dialog.FileLabel()->text(), "");

    // The new rows replace the old ones whole: "LS C" loses its cause and "LS A" its percentage.
    view.SetPrinterRows({{"LS A", PrinterRowState::Delivered, 0, ""},
                         {"LS B", PrinterRowState::Processing, 0, ""},
                         {"LS C", PrinterRowState::NotDelivered, 0, ""}});
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.PrinterRowsLabel()->text(),
              "LS A: delivered\nLS B: Printer is processing.\nLS C: not delivered");
    sendora::ForceLanguage(std::nullopt);
}

TEST(ProgressViewTest, EnterEscapeAndClosingLeaveTheDialogAndCancelOnlyRaisesTheFlag) {
    // Declared before the dialog, which keeps a pointer to it, so it is destroyed after the
    // dialog.
    std::atomic<bool> cancel{false};
    CTrProgressDlg dialog;
    dialog.SetCancelFlag(&cancel);
    dialog.show();
    // The keys are sent to the button as well, because a button with the focus could take Enter as
    // a press and raise the flag.
    for (QWidget* target :
         {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(dialog.CancelButton())}) {
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
        }
    }
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(cancel.load());

    // Pressing Cancel only asks for the end; the dialog stays until the run itself finishes.
    dialog.CancelButton()->click();
    EXPECT_TRUE(cancel.load());
    EXPECT_TRUE(dialog.isVisible());
    // It starts with string 10032 for no file yet and 0 %.
    EXPECT_EQ(dialog.FileLabel()->text().toStdString(),
              sendora::LoadString(sendora::ids::kTransferring)
                  .replace(sendora::LoadString(sendora::ids::kTransferring).find("%s"), 2, ""));
    EXPECT_EQ(dialog.PercentLabel()->text(), "0 %");
    EXPECT_EQ(dialog.Animation()->fileName(), ":/sendora/animations/clip135.gif");
    EXPECT_TRUE(dialog.Animation()->isValid());
}

// On the user-interface thread the back-off keeps the event loop turning, and a signal (from
// the watching thread) ends it at once.
TEST(ProgressViewTest, TheWaitBeforeARetryServesEventsAndASignalEndsIt) {
    using namespace std::chrono_literals;
    sendora::QtUserInterface ui;
    // A request left over from before would end the first wait at once.
    sendora::ResetTerminationRequest();
    bool served = false;
    // This timer can only fire if the wait below handles events.
    QTimer::singleShot(10, [&] { served = true; });
    EXPECT_TRUE(ui.WaitBeforeRetry(100ms));
    EXPECT_TRUE(served);

    const auto start = std::chrono::steady_clock::now();
    // Declared outside the timer's lambda, so that the thread can be joined after the wait.
    std::thread signal;
    QTimer::singleShot(50, [&] { signal = std::thread([] { sendora::RequestTermination(); }); });
    EXPECT_FALSE(ui.WaitBeforeRetry(60s));
    // The bound is loose for slow machines: the request comes after about 50 ms, yet 30 s is still
    // half of the full wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // If the timer never fired there is no thread, and join on an empty one throws.
    if (signal.joinable()) signal.join();
    sendora::ResetTerminationRequest();
}

TEST(ProgressViewTest, ProcessingIsShownCentredOverTheMainWindowUntilTheRunEnds) {
    // This test has no fixture, so it arms the script itself and disarms it at the end.
    sendora::MessageBox::ArmScript();
    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 600, 400);
    mainWindow.show();
    sendora::SetMainWindow(&mainWindow);

    sendora::QtUserInterface ui;
    std::atomic<bool> cancel{false};
    CTrProgressDlg* progress = nullptr;
    sendora::QtUserInterface::SetProgressObserver([&](CTrProgressDlg& d) { progress = &d; });
    QRect processingPlace;
    bool progressHidden = false;
    bool processingReported = false;
    std::thread worker;
    ui.RunProgress(cancel, [&](ProgressView& view) {
        worker = std::thread([&view, &processingReported] {
            view.SetPercent(100);
            view.ShowProcessing();
            processingReported = view.IsProcessingShown();
        });
        // Look once the processing dialog is up, then end the run.
        auto* poll = new QTimer(progress);
        QObject::connect(poll, &QTimer::timeout, progress, [&, poll] {
            if (!progress->IsProcessingShown()) return;
            // Stopped before Finish, so the readings are taken and the run is ended just once.
            poll->stop();
            // Position and visibility are copied now, while both dialogs exist; after the run they
            // may be gone.
            processingPlace = progress->ProcessingDialog()->frameGeometry();
            progressHidden = !progress->isVisible();
            view.Finish();
        });
        poll->start(1);
    });
    // After the join the flag written by the worker can be read without a lock.
    worker.join();
    // The window is a local of this test, so the shared pointer to it has to be cleared before it
    // is destroyed.
    sendora::SetMainWindow(nullptr);
    sendora::QtUserInterface::SetProgressObserver(nullptr);
    sendora::MessageBox::DisarmScript();

    EXPECT_TRUE(processingReported);
    EXPECT_TRUE(progressHidden);
    ASSERT_TRUE(processingPlace.isValid());
    // One pixel of difference is allowed because the centre is rounded to whole pixels: 600 wide
    // from x = 200 gives (200 + 799) / 2 = 499.
    EXPECT_LE(std::abs(processingPlace.center().x() - mainWindow.frameGeometry().center().x()), 1);
    EXPECT_LE(std::abs(processingPlace.center().y() - mainWindow.frameGeometry().center().y()), 1);
}

// One reading of the progress dialog. The texts are copies, so the samples stay usable after the
// dialog is gone.
struct Sample {
    int bar;
    QString percent;
    QString file;
    bool cancelEnabled;
    bool processing;
};

class ProgressTransferTest : public DialogTest {
  protected:
    // Runs the main dialog's transfer of one file while sampling the progress dialog.
    std::vector<Sample> TransferWhileSampling(std::uint32_t dataBytes) {
        std::vector<Sample> samples;
        sendora::QtUserInterface::SetProgressObserver([&samples](CTrProgressDlg& progress) {
            // As a child of the dialog the timer ends with it and cannot read a destroyed widget.
            auto* poll = new QTimer(&progress);
            QObject::connect(poll, &QTimer::timeout, &progress, [&samples, &progress] {
                samples.push_back({progress.ProgressBar()->value(), progress.PercentLabel()->text(),
                                   progress.FileLabel()->text(),
                                   progress.CancelButton()->isEnabled(),
                                   progress.IsProcessingShown()});
            });
            poll->start(2);
        });
        const auto package = MakePackage("Labels.vpk", dataBytes);
        sendora::CVPK_TransferDlg dialog(m_ui, m_connection);
        dialog.InitDialog();
        dialog.show();
        qobject_cast<QLineEdit*>(sendora::FindControl(&dialog, 2002))
            ->setText(QString::fromStdString(package.string()));
        sendora::MessageBox::ArmScript({sendora::MsgAnswer::Yes, sendora::MsgAnswer::Ok});
        // The click returns when the transfer is over; the sampling happens in the event loop that
        // runs meanwhile.
        qobject_cast<QPushButton*>(sendora::FindControl(&dialog, 2003))->click();
        EXPECT_EQ(dialog.result(), sendora::IDOK);
        return samples;
    }
};

TEST_F(ProgressTransferTest, BarTextsAndCancelFollowARealTransfer) {
    struct Case {
        std::string window;
        bool cancelEnabled;  // the file is below the printer's window size
    };
    // The file has 2097152 bytes. That fits into the first window, so Cancel is enabled, but not
    // into the second, 16384, so Cancel is disabled.
    for (const Case& c : {Case{"8388608", true}, Case{"16384", false}}) {
        StartPrinter({"--window", c.window, "--link-bps", "16000000"});
        const auto samples = TransferWhileSampling(2 * 1024 * 1024);
        // At 16000000 bits per second the file takes about 2097152 * 8 / 16000000 = 1.05 s, so a
        // reading every 2 ms gives far more than five samples.
        ASSERT_GT(samples.size(), 5u) << c.window;
        int last = 0;
        bool sawFile = false;
        bool sawMiddle = false;
        for (const Sample& s : samples) {
            // Once the processing window is up the progress dialog is hidden, and its values no
            // longer matter.
            if (s.processing) continue;
            // The bar may stand still between two samples but must not go back.
            EXPECT_GE(s.bar, last);
            last = s.bar;
            EXPECT_EQ(s.percent, QString("%1 %").arg(s.bar));
            // Earlier samples can show another text, so Cancel is compared only while this file is
            // being sent.
            if (s.file == "Transferring Layout") {
                sawFile = true;
                EXPECT_EQ(s.cancelEnabled, c.cancelEnabled) << c.window << " at " << s.bar;
            }
            // A value between the ends shows that the bar moves during the file instead of jumping
            // from 0 to 100.
            if (s.bar > 0 && s.bar < 100) sawMiddle = true;
        }
        EXPECT_TRUE(sawFile) << c.window;
        EXPECT_TRUE(sawMiddle) << c.window;
        EXPECT_EQ(TakeMessages().size(), 2u);
    }
}

TEST_F(ProgressTransferTest, CancelGivesTheCancelledResultAndTheDialogStays) {
    StartPrinter({"--window", "8388608", "--link-bps", "16000000"});
    const auto package = MakePackage("Labels.vpk", kCancelledFileBytes);
    bool cancelPressed = false;
    sendora::QtUserInterface::SetProgressObserver([&cancelPressed](CTrProgressDlg& progress) {
        auto* poll = new QTimer(&progress);
        QObject::connect(poll, &QTimer::timeout, &progress, [&cancelPressed, &progress, poll] {
            // Waits for a point in the middle of the file; at 0 or 100 the press might come before
            // or after the sending.
            if (progress.CancelButton()->isEnabled() && progress.ProgressBar()->value() > 0 &&
                progress.ProgressBar()->value() < 100) {
                progress.CancelButton()->click();
                cancelPressed = true;
                // Cancel is pressed once only.
                poll->stop();
            }
        });
        poll->start(5);
    });
    sendora::CVPK_TransferDlg dialog(m_ui, m_connection);
    dialog.InitDialog();
    dialog.show();
    qobject_cast<QLineEdit*>(sendora::FindControl(&dialog, 2002))
        ->setText(QString::fromStdString(package.string()));
    sendora::MessageBox::ArmScript({sendora::MsgAnswer::Yes});

    qobject_cast<QPushButton*>(sendora::FindControl(&dialog, 2003))->click();

    EXPECT_TRUE(cancelPressed);
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{Text(sendora::ids::kConfirmTransfer, "Labels.vpk"),
                                        Text(sendora::ids::kTransferCancelled)}));
    EXPECT_TRUE(dialog.isVisible());
    // A cancelled transfer does not store its path.
    EXPECT_EQ(StoredLastFilePath(), "");
}

}  // namespace
}  // namespace dialogs_test
