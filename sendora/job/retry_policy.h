// Retrying a printer whose failure can pass (a dropped connection, a printer switched off a
// moment): how long to wait, which failures count, and where the next attempt resumes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "sendora/job/job_report.h"
#include "sendora/job/printer_outcome.h"

namespace sendora {

struct RetryPolicy {
    unsigned retries = 0;      // --retry N: attempts after the first; 0 serves each printer once
    double waitSeconds = 1.0;  // --retry-wait: the first back-off, doubled for each retry after it
    // --deadline: no attempt starts and no back-off waits beyond it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The longest single back-off, however many retries came before.
inline constexpr std::chrono::milliseconds kMaxBackoff{300'000};

// The wait before retry `retry` (1 for the first): waitSeconds doubled for each retry before
// it, capped at kMaxBackoff, then scaled by `jitter` (0 to 1) into its upper half, so printers
// that dropped together do not all come back at once.
std::chrono::milliseconds BackoffDelay(double waitSeconds, unsigned retry, double jitter);

// The cause of a failed attempt that can pass, when another attempt may deliver; nothing for
// an outcome that is the printer's or the package's answer (a refused file, another model, a
// file that cannot be read, no driver, a queue that is gone or not a raw port) or Cancel.
std::optional<OutcomeCause> PassingCause(const PrinterReport& attempt);

// The first file the printer did not acknowledge: the files before it are stored, and the
// next attempt begins there.
std::size_t ResumeIndex(const std::vector<FileReport>& files);

}  // namespace sendora
