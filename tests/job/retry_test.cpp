// The arithmetic of retries: the back-off, which failures are worth another attempt, and the
// file an attempt resumes at.
#include <gtest/gtest.h>

#include "sendora/job/printer_outcome.h"
#include "sendora/job/retry_policy.h"
#include "tessaly/tessaly.h"

namespace sendora {
namespace {

using std::chrono::milliseconds;

// The full delay is the wait doubled for each retry after the first, and the jitter scales it from
// one half at 0 to the whole at 1. For 0.2 s, retry 3 and jitter 0.5 that is 0.2 * 4 = 0.8 s,
// times 0.75, so 600 ms.
TEST(Retry, BackoffDoublesEachRetryAndJitterKeepsItInTheUpperHalf) {
    struct Case {
        double wait;
        unsigned retry;
        double jitter;
        long long expectedMs;
    };
    // A wait of zero or less gives no delay at all. For 10 s and retry 10 the doubling alone would
    // reach 5120 s, so the cap of 300 s applies. A jitter of 7 counts as 1 and one of -3 as 0,
    // hence 1000 and 500 ms.
    const Case cases[] = {
        {0.2, 1, 1.0, 200},
        {0.2, 2, 1.0, 400},
        {0.2, 3, 1.0, 800},
        {0.2, 1, 0.0, 100},
        {0.2, 3, 0.5, 600},
        {1.5, 2, 1.0, 3000},
        {0.0, 4, 1.0, 0},
        {-1.0, 1, 1.0, 0},
        // Never beyond the cap, however many retries came before, and no overflow.
        {10.0, 10, 1.0, 300000},
        {10.0, 4000000000u, 1.0, 300000},
        // A jitter outside 0..1 is held to it.
        {1.0, 1, 7.0, 1000},
        {1.0, 1, -3.0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.wait << " s, retry " << c.retry << ", jitter " << c.jitter);
        EXPECT_EQ(BackoffDelay(c.wait, c.retry, c.jitter), milliseconds(c.expectedMs));
    }
}

// Builds the report of one finished attempt. The driver's result is stored apart from the outcome
// and cause, because PassingCause needs it to tell one refused file from another.
PrinterReport Attempt(PrinterOutcome outcome, OutcomeCause cause, std::int32_t driverResult = 0) {
    PrinterReport report;
    report.driverResult = driverResult;
    SetOutcome(report, outcome, cause, "/tmp/a.vx3");
    return report;
}

TEST(Retry, OnlyFailuresThatCanPassAreRetried) {
    struct Case {
        PrinterReport attempt;
        std::optional<OutcomeCause> expected;
    };
    // Under NotReached the cause itself decides and is handed back unchanged. Under FileRefused
    // the driver's result decides: a read or write error becomes ConnectionLost and a timeout
    // becomes TimedOut. A driver result of 0 says nothing of the connection, so it is not retried.
    const Case cases[] = {
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::PortRefused), OutcomeCause::PortRefused},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::Unplugged), OutcomeCause::Unplugged},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::Busy), OutcomeCause::Busy},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::NoStatusReply),
         OutcomeCause::NoStatusReply},
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileRefused, TR_ERR_READ),
         OutcomeCause::ConnectionLost},
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileRefused, TR_ERR_WRITE),
         OutcomeCause::ConnectionLost},
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileRefused, TR_ERR_TIMEOUT),
         OutcomeCause::TimedOut},
        // The printer's own answer, the package's or the system's: another attempt would
        // meet the same.
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileRefused, TR_ERR_PRINTER),
         std::nullopt},
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileRefused, 0), std::nullopt},
        {Attempt(PrinterOutcome::FileRefused, OutcomeCause::FileUnreadable), std::nullopt},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::OtherModel), std::nullopt},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::NotRawPort), std::nullopt},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::NoPermission), std::nullopt},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::NoQueue), std::nullopt},
        {Attempt(PrinterOutcome::NotReached, OutcomeCause::NoDriver), std::nullopt},
        {Attempt(PrinterOutcome::Cancelled, OutcomeCause::Cancelled), std::nullopt},
        {Attempt(PrinterOutcome::Delivered, OutcomeCause::FileRefused), std::nullopt},
    };
    for (const Case& c : cases) {
        // Several cases share the cause FileRefused, so the driver's result is needed in the trace
        // to tell them apart.
        SCOPED_TRACE(c.attempt.causeCode + " " + std::to_string(c.attempt.driverResult));
        EXPECT_EQ(PassingCause(c.attempt), c.expected);
    }
}

TEST(Retry, AnAttemptResumesAtTheFirstFileNotAcknowledged) {
    using O = FileOutcome;
    struct Case {
        std::vector<FileOutcome> outcomes;
        std::size_t expected;
    };
    // The index is that of the first file whose outcome is not Sent, whatever the other outcome
    // is. When all are sent it equals the number of files, one past the last, and for an empty
    // list that is 0.
    const Case cases[] = {
        {{}, 0},
        {{O::NotAttempted, O::NotAttempted}, 0},
        {{O::Sent, O::Refused, O::NotAttempted}, 1},
        {{O::Sent, O::Sent, O::Cancelled}, 2},
        {{O::Sent, O::Sent}, 2},
        // Stored files are never sent again, but the first gap is where the order resumes.
        {{O::Sent, O::Refused, O::Sent}, 1},
    };
    for (const Case& c : cases) {
        std::vector<FileReport> files;
        // The files are alike in name, kind and size, so the outcome is all that can move the
        // index.
        for (const FileOutcome outcome : c.outcomes) files.push_back({"f", 3, 1, outcome});
        EXPECT_EQ(ResumeIndex(files), c.expected) << c.outcomes.size() << " files";
    }
}

}  // namespace
}  // namespace sendora
