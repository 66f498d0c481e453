#include "sendora/job/retry_policy.h"

#include <algorithm>
#include <cmath>

#include "tessaly/tessaly.h"

namespace sendora {

std::chrono::milliseconds BackoffDelay(double waitSeconds, unsigned retry, double jitter) {
    const double cap = std::chrono::duration<double>(kMaxBackoff).count();
    if (!(waitSeconds > 0)) return std::chrono::milliseconds(0);
    // Doubling past the cap only overflows; 2^30 is far beyond it for any wait.
    const double doubled =
        waitSeconds * std::ldexp(1.0, static_cast<int>(std::min(retry, 31u)) - 1);
    const double base = std::min(doubled, cap);
    const double scaled = base * (0.5 + 0.5 * std::clamp(jitter, 0.0, 1.0));
    return std::chrono::milliseconds(static_cast<long long>(std::llround(scaled * 1000.0)));
}

std::optional<OutcomeCause> PassingCause(const PrinterReport& attempt) {
    const auto cause = CauseFromCode(attempt.causeCode);
    if (!cause) return std::nullopt;
    if (attempt.outcome == PrinterOutcome::NotReached) {
        switch (*cause) {
            case OutcomeCause::PortRefused:
            case OutcomeCause::Unplugged:
            case OutcomeCause::Busy:
            case OutcomeCause::PortFailed:
            case OutcomeCause::NoStatusReply:
                return cause;
            default:
                return std::nullopt;
        }
    }
    // A file "refused" without an answer of the printer's: the line failed under it. A printer
    // that answered with a refusal (TR_ERR_PRINTER) gave its answer and is not asked again.
    if (attempt.outcome == PrinterOutcome::FileRefused && *cause == OutcomeCause::FileRefused) {
        switch (attempt.driverResult) {
            case TR_ERR_WRITE:
            case TR_ERR_READ:
                return OutcomeCause::ConnectionLost;
            case TR_ERR_TIMEOUT:
                return OutcomeCause::TimedOut;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::size_t ResumeIndex(const std::vector<FileReport>& files) {
    const auto first = std::find_if(files.begin(), files.end(), [](const FileReport& file) {
        return file.outcome != FileOutcome::Sent;
    });
    return static_cast<std::size_t>(first - files.begin());
}

}  // namespace sendora
