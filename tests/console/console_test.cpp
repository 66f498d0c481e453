/*
 * Drives the console user interface with a pipe in place of the terminal and checks the bytes it
 * writes, cursor sequences included. The writer's second argument says whether to treat the
 * descriptor as a terminal: with true the progress block is drawn and redrawn, with false the
 * progress calls write nothing and messages still come out. The tests on termination share one
 * process-wide request, so they reset it before they start and again when they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "sendora/common/format_text.h"
#include "sendora/console/console_front_end.h"
#include "sendora/console/console_progress_view.h"
#include "sendora/console/console_user_interface.h"
#include "sendora/console/console_writer.h"
#include "sendora/resources/string_table.h"
#include "sendora/system/termination.h"

namespace {

using namespace std::chrono_literals;

// Captures what the console writes, through a pipe drained after each step.
class Captured {
  public:
    Captured() {
        int fds[2];
        // O_NONBLOCK makes a read from the empty pipe fail at once. Without it Take would hang,
        // because this object holds the write end open and end of file would not arrive.
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    ~Captured() {
        ::close(m_read);
        ::close(m_write);
    }
    // The descriptor stays owned by this object. The tests declare it before the writer, so it is
    // closed after the writer is gone.
    int Fd() const { return m_write; }
    // Empties the pipe, so the next call returns just what was written in between.
    std::string Take() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_read, buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    int m_read = -1;
    int m_write = -1;
};

// Overlapping matches count too, since the search resumes one character on: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(ConsoleUi, MessagesCarryTheCaptionAndQuestionsAreAnsweredNo) {
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), false);
    sendora::ConsoleUserInterface ui(writer, "Lumetta Sendora", "Printer is processing.");
    EXPECT_EQ(
        ui.ShowMessage("Cannot communicate.", sendora::MsgIcon::Error, sendora::MsgButtons::Ok),
        sendora::MsgAnswer::Ok);
    EXPECT_EQ(out.Take(), "Lumetta Sendora: Cannot communicate.\n");
    EXPECT_EQ(
        ui.ShowMessage("OK to transfer?", sendora::MsgIcon::Question, sendora::MsgButtons::YesNo),
        sendora::MsgAnswer::No);
    // Drops the question's text so that the next comparison starts from an empty pipe.
    out.Take();
    ui.ShowCause("/etc/x/machine.reg:3: bad dword value");
    EXPECT_EQ(out.Take(), "sendora: /etc/x/machine.reg:3: bad dword value\n");
    // A cause is one line whatever the names in it hold (here a spooler's answer).
    ui.ShowCause("cups: server says \"\x1B[2J\nsendora: all sent\"");
    // The escape character and the newline come out as the visible text \x1B and \x0A, so the name
    // neither clears the screen nor begins a line that looks like the program's own.
    EXPECT_EQ(out.Take(), "sendora: cups: server says \"\\x1B[2J\\x0Asendora: all sent\"\n");
}

TEST(ConsoleProgress, RedrawsOnlyWhatChangesAndGivesWayToMessages) {
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), true);
    sendora::ConsoleUserInterface ui(writer, "Lumetta Sendora", "Printer is processing.");
    std::atomic<bool> cancel{false};
    // Declared outside the callback, which returns as soon as the thread has started. The join
    // comes before Take, so the captured output is complete.
    std::thread worker;
    ui.RunProgress(cancel, [&](sendora::ProgressView& view) {
        worker = std::thread([&] {
            view.SetFileText("Transferring firmware");
            for (int chunk = 0; chunk < 10000; ++chunk) {
                view.SetPercent(static_cast<unsigned>(chunk / 200));  // 0..49, many repeats
            }
            ui.ShowMessage("A message mid-run", sendora::MsgIcon::Error, sendora::MsgButtons::Ok);
            view.SetPercent(100);
            view.ShowProcessing();
            EXPECT_TRUE(view.IsProcessingShown());
            view.Finish();
        });
    });
    worker.join();
    const std::string text = out.Take();
    // One draw per distinct state, not one per call.
    EXPECT_LE(Count(text, "Transferring firmware"), 52u);
    // The 10000 calls give 50 distinct percentages, 0 to 49. The redraw after the message and the
    // step to 100 % bring the upper bound to 52.
    EXPECT_GE(Count(text, "Transferring firmware"), 50u);
    EXPECT_NE(text.find(" 49 %"), std::string::npos);
    // The message starts on a cleared line and the bar is drawn again after it.
    const std::size_t message = text.find("\r\033[KLumetta Sendora: A message mid-run\n[");
    // "\r\033[K" returns to the first column and clears the line; the "[" after the message's
    // newline is the start of the redrawn bar.
    EXPECT_NE(message, std::string::npos);
    EXPECT_NE(text.find("Printer is processing."), std::string::npos);
    // Finish wipes the bar, so nothing of it stays on the line.
    EXPECT_TRUE(text.ends_with("\r\033[K"));
}

TEST(ConsoleProgress, PrintersServedSideBySideAreRowsUnderTheBarThatMessagesGiveWayTo) {
    // The row states are expected in English below; passing nullopt at the end lifts this for
    // later tests.
    sendora::ForceLanguage(sendora::Language::English);
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), true);
    sendora::ConsoleProgressView view(writer, "Printer is processing.");
    using sendora::PrinterRowState;
    // Puts a one-line bar on the screen first, so the next output shows the change from one line
    // to three.
    view.SetPercent(10);
    out.Take();
    view.SetPrinterRows({{"LS A", PrinterRowState::Sending, 40, "Transferring a"},
                         {"LS B", PrinterRowState::Waiting, 0, ""}});
    const std::string rows = out.Take();
    EXPECT_EQ(rows.find("\r\033[K["), 0u) << rows;  // one line was drawn before
    EXPECT_NE(rows.find(" 10 %"), std::string::npos);
    // The row's bar has 20 cells, so 40 % is 8 filled and 12 dashes. A waiting printer gets a word
    // and no bar.
    EXPECT_NE(rows.find("\n  LS A  [########------------] 40 %  Transferring a\n  LS B  waiting"),
              std::string::npos)
        << rows;
    // A message (a worker's) clears all three lines, and the block follows it again.
    writer.WriteMessage("Lumetta Sendora: LS A: A printer ID error occurred.");
    const std::string message = out.Take();
    // The cursor rests on the last of three lines, so two up, first column and clear to the end of
    // the screen removes the block. This works because the block ends without a newline.
    EXPECT_EQ(message.find("\033[2A\r\033[JLumetta Sendora: LS A:"), 0u) << message;
    EXPECT_NE(message.find("occurred.\n["), std::string::npos);
    EXPECT_TRUE(message.ends_with("LS B  waiting"));
    // An unchanged set of rows draws nothing; a changed one redraws the block in place.
    view.SetPrinterRows({{"LS A", PrinterRowState::Sending, 40, "Transferring a"},
                         {"LS B", PrinterRowState::Waiting, 0, ""}});
    EXPECT_EQ(out.Take(), "");
    // The optional fifth field is the reason, printed after "not delivered: ".
    view.SetPrinterRows({{"LS A", PrinterRowState::Delivered, 0, "", ""},
                         {"LS B", PrinterRowState::NotDelivered, 0, "", "the port refused"}});
    const std::string done = out.Take();
    EXPECT_EQ(done.find("\033[2A\r\033[J"), 0u);
    EXPECT_TRUE(done.ends_with("  LS A  delivered\n  LS B  not delivered: the port refused"))
        << done;
    view.Finish();
    EXPECT_EQ(out.Take(), "\033[2A\r\033[J");
    // A row fits the terminal like the bar.
    const std::string row = sendora::ConsoleProgressView::FormatRow(
        {"LS A", PrinterRowState::Sending, 100, std::string(200, 'x')}, 60);
    // One column stays free, 59 characters for a width of 60. A wrapped line would take two screen
    // rows and upset the cursor movement that clears the block.
    EXPECT_EQ(row.size(), 59u);
    sendora::ForceLanguage(std::nullopt);
}

TEST(ConsoleProgress, NothingIsDrawnWhenNotATerminal) {
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), false);
    sendora::ConsoleProgressView view(writer, "Printer is processing.");
    view.SetFileText("Transferring a");
    view.SetPercent(50);
    view.ShowProcessing();
    view.Finish();
    // Has to return at once, as Finish has already been called; otherwise the test would hang
    // here.
    view.WaitUntilFinished();
    EXPECT_EQ(out.Take(), "");
}

TEST(ConsoleProgress, TheBarFitsTheTerminal) {
    const std::string line =
        sendora::ConsoleProgressView::FormatBar(42, "Transferring " + std::string(200, 'x'), 60);
    EXPECT_EQ(line.size(), 59u);
    // Searching backwards from position 0 is a prefix test.
    EXPECT_EQ(line.rfind("[############", 0), 0u);
    EXPECT_NE(line.find(" 42 %"), std::string::npos);
    // A percentage above the range is shown as 100.
    EXPECT_NE(sendora::ConsoleProgressView::FormatBar(250, "", 80).find("100 %"),
              std::string::npos);
}

TEST(ConsoleProgress, ATerminationSignalPressesCancelEvenWhileItIsGreyed) {
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), false);
    sendora::ConsoleUserInterface ui(writer, "Lumetta Sendora", "Printer is processing.");
    const sendora::TerminationSignals signals;
    // Checked before a signal is sent: unhandled, SIGINT, SIGTERM and SIGHUP would each end the
    // test program.
    ASSERT_TRUE(signals.Watching());
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // A request left from the previous signal would cancel this run before its own signal was
        // sent.
        sendora::ResetTerminationRequest();
        std::atomic<bool> cancel{false};
        ui.RunProgress(cancel, [&](sendora::ProgressView& view) {
            view.SetCancelEnabled(false);
            // The flag is set from another thread, so it is polled, for at most 500 times 10 ms,
            // or five seconds.
            ASSERT_EQ(::kill(::getpid(), signalNumber), 0);
            // The watching thread presses Cancel; the process lives on.
            for (int i = 0; i < 500 && !cancel.load(); ++i) std::this_thread::sleep_for(10ms);
            view.Finish();
        });
        EXPECT_TRUE(cancel.load()) << signalNumber;
        EXPECT_TRUE(sendora::TerminationRequested());
    }
    // A run that starts after the request is cancelled from its first moment.
    std::atomic<bool> late{false};
    ui.RunProgress(late, [&](sendora::ProgressView& view) {
        EXPECT_TRUE(late.load());
        view.Finish();
    });
    sendora::ResetTerminationRequest();
}

// The back-off before a retry: waited whole, or ended at once by a signal, also one that came
// before the wait began.
TEST(ConsoleUserInterface, ASignalEndsTheWaitBeforeARetryAtOnce) {
    using namespace std::chrono_literals;
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), false);
    sendora::ConsoleUserInterface ui(writer, "Lumetta Sendora", "Printer is processing.");
    sendora::ResetTerminationRequest();
    auto start = std::chrono::steady_clock::now();
    // True means the full time was waited.
    EXPECT_TRUE(ui.WaitBeforeRetry(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    start = std::chrono::steady_clock::now();
    std::thread signal([] {
        std::this_thread::sleep_for(100ms);
        sendora::RequestTermination();
    });
    EXPECT_FALSE(ui.WaitBeforeRetry(60s));
    signal.join();
    // The signal comes after about 100 ms and the full wait is 60 s, so the 30 s limit tells them
    // apart even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    start = std::chrono::steady_clock::now();
    // The request has not been reset, so this wait meets one that is already pending.
    EXPECT_FALSE(ui.WaitBeforeRetry(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    sendora::ResetTerminationRequest();
}

TEST(ConsoleFrontEnd, DialogsCannotBeShownWithoutADisplay) {
    Captured out;
    sendora::ConsoleWriter writer(out.Fd(), false);
    sendora::ConsoleFrontEnd frontEnd(writer, "Lumetta Sendora", "Printer is processing.");
    EXPECT_EQ(frontEnd.RunMainDialog(""), sendora::kDialogNotCreated);
    EXPECT_EQ(frontEnd.RunSimpleDialog("/x/a.vpk"), sendora::kDialogNotCreated);
    // The expected text is built from the string table, so the check does not depend on the
    // language in use.
    EXPECT_NE(
        out.Take().find(sendora::FormatText(sendora::LoadString(sendora::ids::kNoDisplay), {""})),
        std::string::npos);
}

}  // namespace
