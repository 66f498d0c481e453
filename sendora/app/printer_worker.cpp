/*
 * Serves one printer in a process that talks to its job over two descriptors: the request and
 * Cancel come in on kWorkerControlFd, while messages, progress and the final report go out on
 * kWorkerRecordsFd. RunPrinterWorker reads the request first, then lends the same RecordReader to
 * the user interface, so a record split between two reads can be completed by whichever stage
 * reads next. That reader has no lock of its own here, so just one stage may use it at a time.
 */
#include "sendora/app/printer_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "sendora/app/vpk_transfer_app.h"
#include "sendora/job/printer_report_codec.h"
#include "sendora/job/unattended_transfer.h"
#include "sendora/job/worker_job.h"
#include "sendora/supervision/worker_channel.h"
#include "sendora/supervision/worker_process.h"
#include "sendora/system/termination.h"

namespace sendora {

namespace {

// Sends records to the job; the transfer's worker thread and the run's own thread both do.
class RecordSender {
  public:
    explicit RecordSender(int fd) : m_fd(fd) {}

    void Send(RecordKind kind, std::string_view payload) {
        const std::string record = EncodeRecord(kind, payload);
        // Held for the whole write, so records from two threads cannot mix their bytes in the
        // pipe. Encoding needs no shared state and stays outside.
        std::lock_guard lock(m_mutex);
        // A job that went away hears nothing more; the printer's transfer goes on.
        WriteFully(m_fd, record);
    }

  private:
    std::mutex m_mutex;
    int m_fd;
};

// The run's progress as records; a record only when what the row shows changes.
class RecordProgressView : public ProgressView {
  public:
    explicit RecordProgressView(RecordSender& sender) : m_sender(sender) {}

    void SetCancelEnabled(bool) override {}  // Cancel comes from the job whenever it comes
    void SetFileText(const std::string& text) override {
        // The lock stays held through the send, so records leave in the order in which the state
        // changed. The first empty text or 0 percent equals the initial state and sends nothing.
        std::lock_guard lock(m_mutex);
        if (text == m_fileText) return;
        m_fileText = text;
        SendLocked();
    }
    void SetPercent(unsigned percent) override {
        std::lock_guard lock(m_mutex);
        if (percent == m_percent) return;
        m_percent = percent;
        SendLocked();
    }
    // One-way: nothing here clears the flag again, so at most one record is caused by this call in
    // a run.
    void ShowProcessing() override {
        std::lock_guard lock(m_mutex);
        if (m_processing) return;
        m_processing = true;
        SendLocked();
    }
    bool IsProcessingShown() const override {
        std::lock_guard lock(m_mutex);
        return m_processing;
    }
    void Finish() override {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        // Notified with the lock held: the waiter cannot return, and so destroy this view, before
        // the notification is done.
        m_finishedChanged.notify_all();
    }
    void WaitUntilFinished() {
        std::unique_lock lock(m_mutex);
        // The predicate covers a Finish that came before the wait began; a bare wait would then
        // sleep on with nobody left to wake it.
        m_finishedChanged.wait(lock, [this] { return m_finished; });
    }

  private:
    // Call with m_mutex held. Each record carries the percentage, the processing flag and the file
    // text together, so it can be understood without the ones before it.
    void SendLocked() {
        m_sender.Send(RecordKind::Progress, EncodeProgress(m_percent, m_processing, m_fileText));
    }

    RecordSender& m_sender;
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    std::string m_fileText;
    unsigned m_percent = 0;
    bool m_processing = false;
    bool m_finished = false;
};

// Watches the job's records during a run: Cancel, or the end of the job's pipe (the job is
// gone), presses Cancel.
class CancelWatch {
  public:
    CancelWatch(RecordReader& reader, int controlFd, std::atomic<bool>& cancelRequested)
        : m_reader(reader), m_controlFd(controlFd), m_cancelRequested(cancelRequested) {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) == 0) {
            m_wakeRead.Reset(wake[0]);
            m_wakeWrite.Reset(wake[1]);
        }
        // Started last, since Watch uses the pipe ends set just above. If no pipe could be made,
        // the watch still runs and looks at m_stop between short polls.
        m_thread = std::thread([this] { Watch(); });
    }
    // Ends the thread and waits for it, so that nothing else reads the control descriptor or the
    // reader once this object is gone. The wake byte ends an endless poll at once; without the
    // pipe, m_stop is noticed after at most one 50 ms poll.
    ~CancelWatch() {
        if (m_wakeWrite.Valid()) {
            const char byte = 0;
            while (::write(m_wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
            }
        } else {
            m_stop = true;
        }
        m_thread.join();
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

  private:
    void Watch() {
        while (!m_stop) {
            pollfd fds[2] = {{m_controlFd, POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
            // With the pipe, both entries are polled without a time limit. Without it, only the
            // first is, and fds[1].revents keeps its initial 0, so the test below stays false.
            const int ready = ::poll(fds, m_wakeRead.Valid() ? 2 : 1, m_wakeRead.Valid() ? -1 : 50);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if (ready <= 0 || fds[0].revents == 0) continue;
            char buffer[256];
            const ssize_t n = ::read(m_controlFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of file, a read error and bytes the reader refuses are all treated like a
            // Cancel, because no later Cancel could be received.
            if (n <= 0 || !m_reader.Feed({buffer, static_cast<std::size_t>(n)})) {
                m_cancelRequested = true;
                return;
            }
            // One read can complete several records, so all of them are taken before polling
            // again; kinds other than Cancel are dropped.
            while (std::optional<Record> record = m_reader.Next()) {
                if (record->kind == RecordKind::Cancel) {
                    m_cancelRequested = true;
                    return;
                }
            }
        }
    }

    RecordReader& m_reader;
    const int m_controlFd;
    std::atomic<bool>& m_cancelRequested;
    platform::UniqueFd m_wakeRead;
    platform::UniqueFd m_wakeWrite;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class WorkerUserInterface : public UserInterface {
  public:
    WorkerUserInterface(RecordSender& sender, RecordReader& control)
        : m_sender(sender), m_control(control) {}

    MsgAnswer ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) override {
        m_sender.Send(RecordKind::Message, EncodeMessage(static_cast<std::uint8_t>(icon), text));
        // Nobody is asked: the answer is given at once, No to a yes/no question and Ok to
        // everything else.
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
    }
    void ShowCause(std::string_view text) override {
        m_sender.Send(RecordKind::Message, EncodeMessage(kCauseIcon, text));
    }
    // Blocks until the view's Finish is called, so whatever `started` sets going must lead to that
    // call. Locals are destroyed in reverse order: the watch is joined first, while the view, the
    // signal subscription and the cancel flag still exist, and the control reader is then free for
    // WaitBeforeRetry.
    void RunProgress(std::atomic<bool>& cancelRequested,
                     const std::function<void(ProgressView&)>& started) override {
        const TerminationSubscription cancelOnSignal(
            [&cancelRequested] { cancelRequested.store(true); });
        RecordProgressView view(m_sender);
        const CancelWatch watch(m_control, kWorkerControlFd, cancelRequested);
        started(view);
        view.WaitUntilFinished();
    }

    // The job's Cancel (or its end) and a signal end the back-off at once.
    bool WaitBeforeRetry(std::chrono::milliseconds wait) override {
        // True is returned only when the whole wait has passed; a failed pipe or poll counts as a
        // reason not to retry. The non-blocking pipe keeps the signal callback from ever getting
        // stuck: if the pipe is full, the write fails and its loop ends, with a wake-up already
        // waiting.
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        const platform::UniqueFd wakeRead(wake[0]);
        const platform::UniqueFd wakeWrite(wake[1]);
        const TerminationSubscription endOnSignal([&wakeWrite] {
            const char byte = 0;
            while (::write(wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
            }
        });
        const auto until = std::chrono::steady_clock::now() + wait;
        while (true) {
            // Recomputed on every pass, so interruptions and unrelated records do not lengthen the
            // wait. Rounding up matters: 0.4 ms left becomes 1 ms, where truncation would give 0
            // and return early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd fds[2] = {{kWorkerControlFd, POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;
            if (ready <= 0 || fds[0].revents == 0) continue;
            char buffer[256];
            const ssize_t n = ::read(kWorkerControlFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !m_control.Feed({buffer, static_cast<std::size_t>(n)})) return false;
            while (std::optional<Record> record = m_control.Next()) {
                if (record->kind == RecordKind::Cancel) return false;
            }
        }
    }

  private:
    RecordSender& m_sender;
    RecordReader& m_control;
};

// The job's first record: the printer's report as planned, how to retry it, and its queue as
// the job's listing answered.
std::optional<PrinterReport> ReadRequest(RecordReader& reader, RetryPolicy& retry,
                                         std::optional<platform::ListedQueue>& listed) {
    // Asks the reader for a complete record before each read, so a long request is put together
    // over several passes: 10000 bytes need at least three reads of 4096. Any other kind as the
    // first record, a payload that does not decode, or the end of the pipe gives no request.
    while (true) {
        if (std::optional<Record> record = reader.Next()) {
            PrinterReport report;
            if (record->kind != RecordKind::Request ||
                !DecodePrinterReport(record->payload, report, &retry, &listed)) {
                return std::nullopt;
            }
            return report;
        }
        char buffer[4096];
        const ssize_t n = ::read(kWorkerControlFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !reader.Feed({buffer, static_cast<std::size_t>(n)})) return std::nullopt;
    }
}

}  // namespace

int RunPrinterWorker(PrinterConnection& connection) {
    RecordReader control;
    RetryPolicy retry;
    std::optional<platform::ListedQueue> listed;
    std::optional<PrinterReport> report = ReadRequest(control, retry, listed);
    if (!report.has_value()) return kExitUsage;
    RecordSender sender(kWorkerRecordsFd);
    WorkerUserInterface ui(sender, control);
    ServeReportedPrinter(connection, ui, *report, retry, listed ? &*listed : nullptr);
    // Sent after serving has returned, from the same report object that was handed to it, so the
    // final record follows every record this thread sent before.
    sender.Send(RecordKind::Final, EncodePrinterReport(*report));
    return 0;
}

}  // namespace sendora
