// The person-facing seam of the core. The core (start-up, transfer job, transfer run) talks to
// the person only through these interfaces: the Qt dialogs implement them, a console version
// serves the unattended run without a display, and tests script them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sendora {

enum class MsgIcon { None, Error, Exclamation, Information, Question };
enum class MsgButtons { Ok, YesNo };
// Values match the classic dialog result ids so callers can compare with IDOK/IDYES and so on.
enum class MsgAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// One printer of a job that serves several printers side by side, as its progress row shows it.
enum class PrinterRowState { Waiting, Sending, Processing, Delivered, NotDelivered, NotTried };
struct PrinterRow {
    std::string queue;
    PrinterRowState state = PrinterRowState::Waiting;
    unsigned percent = 0;  // while sending, 0..100
    std::string fileText;  // while sending: the "Transferring %s" line, already formatted
    std::string cause;     // not delivered: why, in the person's language
    bool operator==(const PrinterRow&) const = default;
};

// The open progress dialog as the transfer run sees it. Every call may come from the worker
// thread; an implementation hands the change over to its own user-interface thread (queued),
// and may coalesce updates so a large file does not flood its event loop.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void SetCancelEnabled(bool enabled) = 0;
    // The full "Transferring %s" line, already formatted.
    virtual void SetFileText(const std::string& text) = 0;
    // Bar position and the "%d %%" text, 0..100.
    virtual void SetPercent(unsigned percent) = 0;
    // Hides the progress dialog and shows "Printer is processing.".
    virtual void ShowProcessing() = 0;
    virtual bool IsProcessingShown() const = 0;
    // The worker is done: close the processing dialog and end the modal progress.
    virtual void Finish() = 0;
    // Several printers served side by side: one row per printer with files, in the job's
    // order, the whole set again whenever a row changed. The percentage is the job's as a
    // whole then. A view that draws no rows keeps to the percentage.
    virtual void SetPrinterRows(const std::vector<PrinterRow>& rows) { (void)rows; }
};

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // A message box with the application name as caption. May be called from any thread; it
    // is shown on the user-interface thread and the call returns the person's answer.
    virtual MsgAnswer ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) = 0;

    // One line naming the cause of a failure that the message shown for it does not name (a
    // configuration file that cannot be read, a full temporary folder). The console writes it
    // to standard error; the dialogs keep to their messages and ignore it.
    virtual void ShowCause(std::string_view text) { (void)text; }

    // Shows the modal progress dialog. Once it is up, `started` is called on the
    // user-interface thread with the view (the core starts its worker there). Cancel sets
    // `cancelRequested`. Returns after the view's Finish() was called.
    virtual void RunProgress(std::atomic<bool>& cancelRequested,
                             const std::function<void(ProgressView&)>& started) = 0;

    // Waits `wait` before a printer is tried again; Cancel or a signal ends the wait at once
    // and gives false (the run then ends as cancelled). An interface that cannot wait so
    // gives false without waiting: the printer is not retried through it.
    virtual bool WaitBeforeRetry(std::chrono::milliseconds wait) {
        (void)wait;
        return false;
    }
};

}  // namespace sendora
