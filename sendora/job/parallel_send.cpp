#include "sendora/job/parallel_send.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sendora/job/printer_outcome.h"
#include "sendora/job/serve_printer.h"
#include "sendora/transfer/printer_connection.h"

namespace sendora {

namespace {

// Writes all of `text`; a parent that went away is no reason to stop the transfer.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The progress of a printer's process, sent to the job as lines: "P <percent>", "F <text>".
class PipeProgressView : public ProgressView {
  public:
    explicit PipeProgressView(int fd) : m_fd(fd) {}

    void SetCancelEnabled(bool) override {}
    void SetFileText(const std::string& text) override { Send("F " + text + "\n"); }
    void SetPercent(unsigned percent) override { Send("P " + std::to_string(percent) + "\n"); }
    void ShowProcessing() override { m_processing = true; }
    bool IsProcessingShown() const override { return m_processing; }
    void Finish() override {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedChanged.notify_all();
    }
    void WaitUntilFinished() {
        std::unique_lock lock(m_mutex);
        m_finishedChanged.wait(lock, [this] { return m_finished; });
    }

  private:
    void Send(const std::string& line) {
        std::lock_guard lock(m_mutex);
        WriteAll(m_fd, line);
    }

    int m_fd;
    std::atomic<bool> m_processing{false};
    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

// The user interface of a printer's process: its messages go straight to standard error,
// named by the printer; its progress goes to the job; a byte from the job (or the job's end)
// is Cancel.
class ChildUserInterface : public UserInterface {
  public:
    ChildUserInterface(std::string queue, int progressFd, int controlFd)
        : m_queue(std::move(queue)), m_progressFd(progressFd), m_controlFd(controlFd) {}

    MsgAnswer ShowMessage(std::string_view text, MsgIcon, MsgButtons) override {
        WriteAll(STDERR_FILENO, "sendora: " + m_queue + ": " + std::string(text) + "\n");
        return MsgAnswer::Ok;
    }

    void RunProgress(std::atomic<bool>& cancelRequested,
                     const std::function<void(ProgressView&)>& started) override {
        PipeProgressView view(m_progressFd);
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done) {
                pollfd p{m_controlFd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    cancelRequested = true;
                    return;
                }
            }
        });
        started(view);
        view.WaitUntilFinished();
        done = true;
        watch.join();
    }

  private:
    std::string m_queue;
    int m_progressFd;
    int m_controlFd;
};

struct Child {
    std::size_t index = 0;  // into plan.printers
    pid_t pid = -1;
    int progress = -1;  // read end
    int control = -1;   // write end
    std::string pending;
    std::string fileText;  // the printer's "Transferring NAME"
    unsigned percent = 0;
    bool reported = false;
};

// The printer's process: serves it and reports "R result filesSent bytesSent seconds".
[[noreturn]] void RunChild(PrinterConnection& connection, const PrinterPlan& entry,
                           PrinterReport report, int progressFd, int controlFd) {
    ChildUserInterface ui(report.queue, progressFd, controlFd);
    const JobResult result = ServePrinter(connection, ui, *entry.printer, SendFiles(entry), report);
    std::size_t sent = 0;
    for (const FileReport& file : report.files) sent += file.outcome == FileOutcome::Sent;
    char line[192];
    std::snprintf(line, sizeof line, "R %d %zu %llu %.6f %d %s %d\n", static_cast<int>(result),
                  sent, static_cast<unsigned long long>(report.bytesSent), report.seconds,
                  static_cast<int>(report.outcome),
                  report.causeCode.empty() ? "-" : report.causeCode.c_str(),
                  static_cast<int>(report.driverResult));
    WriteAll(progressFd, line);
    // Nothing of the job's (its temporary folder, its buffers) belongs to this process.
    ::_exit(0);
}

class Supervisor {
  public:
    Supervisor(PrinterConnection& connection, const TransferPlan& plan, unsigned parallel,
               JobReport& report)
        : m_connection(connection), m_plan(plan), m_parallel(parallel), m_report(report) {
        for (std::size_t i = 0; i < plan.printers.size(); ++i) {
            if (!plan.printers[i].sendList.empty()) m_waiting.push_back(i);
        }
        for (std::size_t i : m_waiting) {
            for (const FileReport& f : report.printers[i].files) m_totalBytes += f.size;
        }
    }

    void Run(std::atomic<bool>& cancelRequested, ProgressView& view) {
        bool cancelSent = false;
        while (true) {
            if (cancelRequested && !cancelSent) {
                for (Child& c : m_running) WriteAll(c.control, "c");
                m_waiting.clear();  // the printers not begun are not attempted
                m_cancelled = true;
                cancelSent = true;
            }
            while (!cancelSent && m_running.size() < m_parallel && !m_waiting.empty()) {
                const std::size_t index = m_waiting.front();
                m_waiting.erase(m_waiting.begin());
                Launch(index);
            }
            if (m_running.empty()) break;
            Pump();
            Show(view);
        }
        Show(view);
        view.Finish();
    }

    bool Cancelled() const { return m_cancelled; }

  private:
    void Launch(std::size_t index) {
        int out[2];
        int control[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return Fail(index);
        if (::pipe2(control, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return Fail(index);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            ::close(control[1]);
            for (const Child& c : m_running) {
                ::close(c.progress);
                ::close(c.control);
            }
            RunChild(m_connection, m_plan.printers[index], m_report.printers[index], out[1],
                     control[0]);
        }
        ::close(out[1]);
        ::close(control[0]);
        if (pid < 0) {
            ::close(out[0]);
            ::close(control[1]);
            return Fail(index);
        }
        Child child;
        child.index = index;
        child.pid = pid;
        child.progress = out[0];
        child.control = control[1];
        m_running.push_back(std::move(child));
    }

    // A printer whose process could not be made is a printer that did not receive its files.
    void Fail(std::size_t index) {
        PrinterReport& report = m_report.printers[index];
        report.attempted = true;
        report.result = JOB_TRANSFER_FAILED;
        RecordFiles(report, JOB_TRANSFER_FAILED, 0);
        RecordChildOutcome(report, static_cast<int>(PrinterOutcome::NotReached), "", 0, 0);
    }

    // The outcome the printer's process reported, in this process's words.
    static void RecordChildOutcome(PrinterReport& report, int outcome, const std::string& code,
                                   std::int32_t driverResult, std::size_t sent) {
        const auto kind = static_cast<PrinterOutcome>(outcome);
        report.filesStored = sent;
        report.driverResult = driverResult;
        const std::string file = sent < report.files.size() ? report.files[sent].path : "";
        SetOutcome(report, kind,
                   CauseFromCode(code).value_or(kind == PrinterOutcome::Delivered
                                                    ? OutcomeCause::FileRefused
                                                    : OutcomeCause::PortFailed),
                   file);
    }

    void Pump() {
        std::vector<pollfd> fds;
        for (const Child& c : m_running) fds.push_back({c.progress, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0) return;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            Child& c = m_running[i];
            char buffer[4096];
            const ssize_t n = ::read(c.progress, buffer, sizeof buffer);
            if (n > 0) {
                c.pending.append(buffer, static_cast<std::size_t>(n));
                TakeLines(c);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            End(c);
            m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void TakeLines(Child& c) {
        std::size_t end;
        while ((end = c.pending.find('\n')) != std::string::npos) {
            const std::string line = c.pending.substr(0, end);
            c.pending.erase(0, end + 1);
            if (line.rfind("F ", 0) == 0) {
                c.fileText = line.substr(2);
            } else if (line.rfind("P ", 0) == 0) {
                c.percent = static_cast<unsigned>(std::strtoul(line.c_str() + 2, nullptr, 10));
            } else if (line.rfind("R ", 0) == 0) {
                int result = JOB_TRANSFER_FAILED;
                std::size_t sent = 0;
                unsigned long long bytes = 0;
                double seconds = 0;
                int outcome = static_cast<int>(PrinterOutcome::FileRefused);
                std::string cause;
                std::int32_t driverResult = 0;
                std::istringstream in(line.substr(2));
                in >> result >> sent >> bytes >> seconds >> outcome >> cause >> driverResult;
                PrinterReport& report = m_report.printers[c.index];
                report.attempted = true;
                report.result = static_cast<JobResult>(result);
                report.bytesSent = bytes;
                report.seconds = seconds;
                RecordFiles(report, report.result, sent);
                RecordChildOutcome(report, outcome, cause, driverResult, sent);
                if (report.result == JOB_CANCELLED) m_cancelled = true;
                c.reported = true;
                c.percent = 100;
            }
        }
    }

    void End(Child& c) {
        ::close(c.progress);
        ::close(c.control);
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A process that ended without its report (a crash) did not deliver.
        if (!c.reported) Fail(c.index);
        const std::uint64_t bytes = PrinterBytes(c.index);
        m_doneBytes += bytes;
    }

    std::uint64_t PrinterBytes(std::size_t index) const {
        std::uint64_t bytes = 0;
        for (const FileReport& f : m_report.printers[index].files) bytes += f.size;
        return bytes;
    }

    // On a terminal, one row per printer with files, redrawn in place: waiting, its own bar
    // and file while under way, or how it ended.
    void ShowRows() {
        std::string rows;
        for (std::size_t i = 0; i < m_plan.printers.size(); ++i) {
            if (m_plan.printers[i].sendList.empty()) continue;
            const PrinterReport& report = m_report.printers[i];
            std::string row = report.queue + ": ";
            const Child* child = nullptr;
            for (const Child& c : m_running) {
                if (c.index == i) child = &c;
            }
            if (child != nullptr) {
                const unsigned filled = child->percent / 5;
                // Appended piece by piece: GCC 12 at -O3 wrongly flags "literal + string&&".
                row += '[';
                row.append(filled, '#').append(20 - filled, ' ');
                row += "] " + std::to_string(child->percent) + " %  " + child->fileText;
            } else if (!report.attempted) {
                row += m_cancelled ? "not attempted" : "waiting";
            } else {
                row += report.Delivered()
                           ? "done"
                           : "not delivered (result " + std::to_string(report.result) + ")";
            }
            rows += "\r\x1b[K" + row + "\n";
        }
        if (rows == m_shownRows) return;
        std::string out;
        if (m_rowsDrawn > 0) out = "\x1b[" + std::to_string(m_rowsDrawn) + "A";
        out += rows;
        WriteAll(STDERR_FILENO, out);
        m_shownRows = rows;
        m_rowsDrawn = static_cast<int>(std::count(rows.begin(), rows.end(), '\n'));
    }

    // Every printer's share on the one progress: the overall percentage by bytes, and a line
    // naming each printer under way with its own percentage. On a terminal every printer
    // has a row of its own instead.
    void Show(ProgressView& view) {
        if (m_rows) return ShowRows();
        if (m_totalBytes == 0) return;
        std::uint64_t done = m_doneBytes;
        std::string text;
        for (const Child& c : m_running) {
            done += PrinterBytes(c.index) * c.percent / 100;
            if (!text.empty()) text += "  ";
            text += m_report.printers[c.index].queue + " " + std::to_string(c.percent) + "%";
        }
        const auto percent =
            static_cast<unsigned>(std::min<std::uint64_t>(100, done * 100 / m_totalBytes));
        if (text != m_shownText) {
            view.SetFileText(text);
            m_shownText = text;
        }
        if (percent != m_shownPercent) {
            view.SetPercent(percent);
            m_shownPercent = percent;
        }
    }

    PrinterConnection& m_connection;
    const TransferPlan& m_plan;
    const unsigned m_parallel;
    JobReport& m_report;
    std::vector<std::size_t> m_waiting;
    std::vector<Child> m_running;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_doneBytes = 0;
    std::string m_shownText;
    unsigned m_shownPercent = 101;
    bool m_cancelled = false;
    const bool m_rows = ::isatty(STDERR_FILENO) == 1;
    std::string m_shownRows;
    int m_rowsDrawn = 0;
};

}  // namespace

JobResult SendToPrintersInParallel(PrinterConnection& connection, UserInterface& ui,
                                   const TransferPlan& plan, unsigned parallel, JobReport& report) {
    Supervisor supervisor(connection, plan, parallel < 1 ? 1 : parallel, report);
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
        result = printer.attempted ? printer.result : JOB_CANCELLED;
    }
    if (!shown) return JOB_TRANSFER_FAILED;
    if (supervisor.Cancelled()) return JOB_CANCELLED;
    return result;
}

}  // namespace sendora
