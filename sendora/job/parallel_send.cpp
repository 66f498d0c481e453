#include "sendora/job/parallel_send.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/outside_text.h"
#include "sendora/job/device_key.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/printer_report_codec.h"
#include "sendora/job/serve_printer.h"
#include "sendora/supervision/worker_channel.h"
#include "sendora/supervision/worker_process.h"
#include "sendora/transfer/printer_connection.h"

namespace sendora {

namespace {

// The same queue with the same files, in the same order: a final record about anything else
// is no answer for this printer.
bool SamePrinter(const PrinterReport& planned, const PrinterReport& answered) {
    if (planned.queue != answered.queue || planned.files.size() != answered.files.size()) {
        return false;
    }
    for (std::size_t i = 0; i < planned.files.size(); ++i) {
        if (planned.files[i].path != answered.files[i].path) return false;
    }
    return true;
}

// Shows the workers' messages one after another on a thread of its own, so a message box that
// waits for OK never keeps the supervisor from reading the other workers' records (a worker
// whose pipe is full stops in the middle of its file).
class MessageRelay {
  public:
    explicit MessageRelay(UserInterface& ui) : m_ui(ui) {}
    ~MessageRelay() { Drain(); }
    MessageRelay(const MessageRelay&) = delete;
    MessageRelay& operator=(const MessageRelay&) = delete;

    void Post(std::string text, std::uint8_t icon) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({std::move(text), icon});
            if (!m_thread.joinable() && !m_done) {
                try {
                    m_thread = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    m_done = true;  // shown here instead, below
                }
            }
            m_changed.notify_one();
            if (m_thread.joinable()) return;
        }
        ShowQueued();
    }

    // Returns once every message posted was shown.
    void Drain() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_changed.notify_one();
        }
        if (m_thread.joinable()) m_thread.join();
        ShowQueued();
    }

  private:
    struct Message {
        std::string text;
        std::uint8_t icon = 0;
    };

    void Run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_done || !m_queue.empty(); });
            if (m_queue.empty()) return;
            Message message = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            Show(message);
            lock.lock();
        }
    }

    // The messages left when no thread shows them.
    void ShowQueued() {
        std::unique_lock lock(m_mutex);
        while (!m_queue.empty()) {
            Message message = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            Show(message);
            lock.lock();
        }
    }

    void Show(const Message& message) {
        if (message.icon == kCauseIcon) {
            m_ui.ShowCause(message.text);
            return;
        }
        const auto icon = static_cast<MsgIcon>(
            std::min<std::uint8_t>(message.icon, static_cast<std::uint8_t>(MsgIcon::Question)));
        m_ui.ShowMessage(message.text, icon, MsgButtons::Ok);
    }

    UserInterface& m_ui;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

struct Worker {
    std::size_t index = 0;  // into plan.printers and report.printers
    WorkerProcess process;
    std::optional<WorkerStream> stream;
    unsigned percent = 0;
    bool processing = false;
    std::string fileText;
};

class Supervisor {
  public:
    Supervisor(UserInterface& ui, const TransferPlan& plan, unsigned parallel, JobReport& report,
               const RetryPolicy& retry, unsigned maxFailures)
        : m_messages(ui),
          m_plan(plan),
          m_parallel(parallel),
          m_report(report),
          m_retry(retry),
          m_maxFailures(maxFailures) {
        m_devices.resize(plan.printers.size());
        for (std::size_t i = 0; i < plan.printers.size(); ++i) {
            if (plan.printers[i].sendList.empty()) continue;
            m_waiting.push_back(i);
            m_devices[i] = DeviceKey(report.printers[i].port);
            for (const FileReport& f : report.printers[i].files) m_totalBytes += f.size;
        }
    }

    void Run(std::atomic<bool>& cancelRequested, ProgressView& view) {
        bool cancelSent = false;
        while (true) {
            if (cancelRequested && !cancelSent) {
                // Every printer under way hears it at once; none not begun is started.
                const std::string cancel = EncodeRecord(RecordKind::Cancel, {});
                for (Worker& w : m_running) WriteFully(w.process.ControlFd(), cancel);
                m_waiting.clear();
                m_cancelled = true;
                cancelSent = true;
            }
            if (!cancelSent) LaunchWhatMayRun();
            if (m_running.empty()) break;
            Pump();
            Show(view);
        }
        Show(view);
        m_messages.Drain();
        view.Finish();
    }

    bool Cancelled() const { return m_cancelled; }

  private:
    // The next printers in plan order, as many as may run, never two on one device.
    void LaunchWhatMayRun() {
        if (m_retry.deadline && std::chrono::steady_clock::now() >= *m_retry.deadline) {
            for (const std::size_t index : m_waiting) {
                SetOutcome(m_report.printers[index], PrinterOutcome::NotTried,
                           OutcomeCause::DeadlinePassed);
            }
            m_waiting.clear();
            return;
        }
        if (m_maxFailures > 0 && m_failures >= m_maxFailures) {
            for (const std::size_t index : m_waiting) {
                SetOutcome(m_report.printers[index], PrinterOutcome::NotTried,
                           OutcomeCause::MaxFailures);
            }
            m_waiting.clear();
            return;
        }
        for (auto it = m_waiting.begin(); it != m_waiting.end() && m_running.size() < m_parallel;) {
            const std::string& device = m_devices[*it];
            const bool busy = !device.empty() &&
                              std::any_of(m_running.begin(), m_running.end(), [&](const Worker& w) {
                                  return m_devices[w.index] == device;
                              });
            if (busy) {
                ++it;
                continue;
            }
            const std::size_t index = *it;
            it = m_waiting.erase(it);
            Launch(index);
        }
    }

    void Launch(std::size_t index) {
        Worker worker;
        worker.index = index;
        // The worker serves its printer from the job's listing, asking the spooler nothing.
        const std::optional<platform::ListedQueue>& listed = m_plan.printers[index].listed;
        const std::string request = EncodeRecord(
            RecordKind::Request,
            EncodePrinterReport(m_report.printers[index], &m_retry, listed ? &*listed : nullptr));
        if (!worker.process.Start() || !WriteFully(worker.process.ControlFd(), request)) {
            return Fail(index);
        }
        worker.stream.emplace([this, index](const Record& record) { Take(index, record); });
        m_running.push_back(std::move(worker));
    }

    // A printer whose worker could not be made, or ended without its final record, did not
    // receive its files.
    void Fail(std::size_t index) {
        PrinterReport& report = m_report.printers[index];
        report.attempted = true;
        report.result = JOB_TRANSFER_FAILED;
        report.bytesSent = 0;
        report.filesStored = 0;
        report.driverResult = 0;
        RecordFiles(report, JOB_TRANSFER_FAILED, 0);
        SetOutcome(report, PrinterOutcome::NotReached, OutcomeCause::PortFailed);
    }

    Worker* RunningWorker(std::size_t index) {
        for (Worker& w : m_running) {
            if (w.index == index) return &w;
        }
        return nullptr;
    }

    // A progress or message record of a worker under way.
    void Take(std::size_t index, const Record& record) {
        Worker* worker = RunningWorker(index);
        if (worker == nullptr) return;
        if (record.kind == RecordKind::Progress) {
            if (std::optional<ProgressRecord> progress = DecodeProgress(record.payload)) {
                worker->percent = progress->percent;
                worker->processing = progress->processing;
                worker->fileText = std::move(progress->fileText);
            }
            return;
        }
        const std::optional<MessageRecord> message = DecodeMessage(record.payload);
        if (!message.has_value()) return;
        m_messages.Post(m_report.printers[index].queue + ": " + message->text, message->icon);
    }

    void Pump() {
        std::vector<pollfd> fds;
        fds.reserve(m_running.size());
        for (const Worker& w : m_running) fds.push_back({w.process.RecordsFd(), POLLIN, 0});
        // Short, so Cancel goes out at once however quiet the workers are.
        if (::poll(fds.data(), fds.size(), 50) <= 0) return;
        std::vector<std::size_t> ended;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                m_running[i].stream->Feed({buffer, static_cast<std::size_t>(n)});
                continue;
            }
            ended.push_back(i);
        }
        for (std::size_t k = ended.size(); k-- > 0;) {
            End(m_running[ended[k]]);
            m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(ended[k]));
        }
    }

    void End(Worker& worker) {
        worker.process.CloseControl();
        worker.process.Wait();
        const std::size_t index = worker.index;
        PrinterReport answered;
        const std::optional<std::string> final = worker.stream->FinalPayload();
        if (!final.has_value() || !DecodePrinterReport(*final, answered) ||
            !SamePrinter(m_report.printers[index], answered)) {
            Fail(index);
        } else {
            m_report.printers[index] = std::move(answered);
            if (m_report.printers[index].result == JOB_CANCELLED) m_cancelled = true;
        }
        if (FailedForGood(m_report.printers[index])) ++m_failures;
        m_doneBytes += PrinterBytes(index);
    }

    std::uint64_t PrinterBytes(std::size_t index) const {
        std::uint64_t bytes = 0;
        for (const FileReport& f : m_report.printers[index].files) bytes += f.size;
        return bytes;
    }

    std::vector<PrinterRow> Rows() {
        std::vector<PrinterRow> rows;
        for (std::size_t i = 0; i < m_plan.printers.size(); ++i) {
            if (m_plan.printers[i].sendList.empty()) continue;
            const PrinterReport& report = m_report.printers[i];
            PrinterRow row;
            // The queue's name from the spooler and the file line from the worker, escaped for
            // the console's rows and the dialog's list alike: neither may move the cursor.
            row.queue = platform::EscapeOutsideText(report.queue);
            if (const Worker* w = RunningWorker(i)) {
                row.state = w->processing ? PrinterRowState::Processing : PrinterRowState::Sending;
                row.percent = w->percent;
                row.fileText = platform::EscapeOutsideText(w->fileText);
            } else if (!report.attempted) {
                // Past the deadline a printer left waiting is not tried, as after Cancel.
                const bool notTried = m_cancelled || report.outcome == PrinterOutcome::NotTried;
                row.state = notTried ? PrinterRowState::NotTried : PrinterRowState::Waiting;
            } else {
                row.state =
                    report.Delivered() ? PrinterRowState::Delivered : PrinterRowState::NotDelivered;
                if (!report.Delivered()) row.cause = report.causeText;
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Every printer's row, and the job's share done by bytes on the one percentage.
    void Show(ProgressView& view) {
        std::vector<PrinterRow> rows = Rows();
        if (rows != m_shownRows) {
            view.SetPrinterRows(rows);
            m_shownRows = std::move(rows);
        }
        if (m_totalBytes == 0) return;
        std::uint64_t done = m_doneBytes;
        for (const Worker& w : m_running) done += PrinterBytes(w.index) * w.percent / 100;
        const auto percent =
            static_cast<unsigned>(std::min<std::uint64_t>(100, done * 100 / m_totalBytes));
        if (percent != m_shownPercent) {
            view.SetPercent(percent);
            m_shownPercent = percent;
        }
    }

    MessageRelay m_messages;
    const TransferPlan& m_plan;
    const unsigned m_parallel;
    JobReport& m_report;
    const RetryPolicy& m_retry;
    const unsigned m_maxFailures;  // 0: no bound
    unsigned m_failures = 0;       // printers that failed for good so far
    std::vector<std::size_t> m_waiting;
    std::vector<std::string> m_devices;  // DeviceKey of each printer of the plan
    std::vector<Worker> m_running;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_doneBytes = 0;
    std::vector<PrinterRow> m_shownRows;
    unsigned m_shownPercent = 101;
    bool m_cancelled = false;
};

}  // namespace

JobResult SendToPrintersInParallel(PrinterConnection& connection, UserInterface& ui,
                                   const TransferPlan& plan, unsigned parallel, JobReport& report,
                                   const RetryPolicy& retry, unsigned maxFailures) {
    // Start-up's connection must not hold a printer that takes one connection at a time
    // while that printer's worker tries to connect; no printer is served in this process.
    ClosePrinterPort(connection);
    Supervisor supervisor(ui, plan, parallel < 1 ? 1 : parallel, report, retry, maxFailures);
    std::atomic<bool> cancelRequested{false};
    bool shown = false;
    std::thread supervising;
    ui.RunProgress(cancelRequested, [&](ProgressView& view) {
        shown = true;
        supervising = std::thread([&] { supervisor.Run(cancelRequested, view); });
    });
    if (supervising.joinable()) supervising.join();

    JobResult result = JOB_PRINTER_UNREACHABLE;
    for (std::size_t i = 0; i < plan.printers.size(); ++i) {
        if (plan.printers[i].sendList.empty()) continue;
        const PrinterReport& printer = report.printers[i];
        // Left out by --max-failures: the message speaks for a printer that was served.
        if (!printer.attempted && printer.causeCode == CauseCode(OutcomeCause::MaxFailures)) {
            continue;
        }
        result = printer.attempted ? printer.result : JOB_CANCELLED;
    }
    if (!shown) return JOB_TRANSFER_FAILED;
    if (supervisor.Cancelled()) return JOB_CANCELLED;
    return result;
}

}  // namespace sendora
