#include "sendora/job/retry_printer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "sendora/common/format_text.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/serve_printer.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/transfer_job.h"

namespace sendora {

namespace {

using Clock = std::chrono::steady_clock;

// The listener of the whole list hears of a file of an attempt's shorter list under its own
// index; the attempt's hold on the file goes with it, so a removed file is not kept open.
class ResumedListener : public FileSentListener {
  public:
    ResumedListener(std::vector<SendFile>& files, std::size_t offset, FileSentListener* whole)
        : m_files(files), m_offset(offset), m_whole(whole) {}

    void FileSent(std::size_t index) override {
        if (index < m_files.size()) m_files[index].file.reset();
        if (m_whole != nullptr) m_whole->FileSent(index + m_offset);
    }

  private:
    std::vector<SendFile>& m_files;
    const std::size_t m_offset;
    FileSentListener* const m_whole;
};

double RandomJitter() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// "1.5": the back-off as the console says it.
std::string SecondsText(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

bool Passed(const RetryPolicy& policy, Clock::time_point when) {
    return policy.deadline.has_value() && when >= *policy.deadline;
}

// Takes an attempt at the files from `first` on into the report of the whole list.
void AddAttempt(PrinterReport& report, const PrinterReport& attempt, std::size_t first) {
    for (std::size_t i = 0; i < attempt.files.size() && first + i < report.files.size(); ++i) {
        report.files[first + i].outcome = attempt.files[i].outcome;
    }
    report.attempted = attempt.attempted;
    report.result = attempt.result;
    report.bytesSent += attempt.bytesSent;
    report.outcome = attempt.outcome;
    report.causeCode = attempt.causeCode;
    report.causeText = attempt.causeText;
    report.filesStored = first + attempt.filesStored;
    report.refusedFile = attempt.refusedFile;
    report.driverResult = attempt.driverResult;
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the fields could hold, to the compiler's satisfaction
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

JobResult ServePrinterWithRetry(PrinterConnection& connection, UserInterface& ui,
                                CLMPrinter& printer, const std::vector<SendFile>& sendList,
                                PrinterReport& report, const RetryPolicy& policy,
                                FileSentListener* sentListener,
                                const std::function<double()>& jitter) {
    const auto begun = Clock::now();
    report.attempts.clear();
    report.bytesSent = 0;
    JobResult result = JOB_PRINTER_UNREACHABLE;
    for (unsigned attemptNumber = 1;; ++attemptNumber) {
        const std::size_t first = ResumeIndex(report.files);
        std::vector<SendFile> rest;
        if (first < sendList.size()) rest.assign(sendList.begin() + first, sendList.end());
        PrinterReport attempt = report;
        attempt.files.assign(report.files.begin() + std::min(first, report.files.size()),
                             report.files.end());
        attempt.attempts.clear();
        ResumedListener listener(rest, first, sentListener);

        AttemptReport record;
        record.start = UtcTimestamp(std::chrono::system_clock::now());
        result = ServePrinter(connection, ui, printer, rest, attempt, &listener);
        record.end = UtcTimestamp(std::chrono::system_clock::now());
        AddAttempt(report, attempt, first);

        const std::optional<OutcomeCause> passing =
            result == JOB_OK ? std::nullopt : PassingCause(attempt);
        // The attempt's own cause, told more closely where the line failed under a file.
        if (passing.has_value()) {
            SetOutcome(attempt, attempt.outcome, *passing);
        }
        record.causeCode = attempt.causeCode;
        record.causeText = attempt.causeText;
        record.filesAcknowledged = attempt.filesStored;
        report.attempts.push_back(std::move(record));

        if (!passing.has_value() || attemptNumber > policy.retries) break;
        const std::chrono::milliseconds wait =
            BackoffDelay(policy.waitSeconds, attemptNumber, jitter ? jitter() : RandomJitter());
        // A retry that could only begin after the deadline is not begun.
        if (Passed(policy, Clock::now() + wait)) break;
        ui.ShowCause(FormatText(LoadString(ids::kRetrying),
                                {report.queue, SecondsText(wait), std::to_string(attemptNumber + 1),
                                 std::to_string(policy.retries + 1), attempt.causeText}));
        if (!ui.WaitBeforeRetry(wait)) {
            // The files stored so far stay stored; the rest were not sent.
            result = JOB_CANCELLED;
            report.result = JOB_CANCELLED;
            SetOutcome(report, PrinterOutcome::Cancelled, OutcomeCause::Cancelled);
            break;
        }
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    return result;
}

}  // namespace sendora
