// A worker process's share of a job: the one printer it was given, served exactly as a
// printer served alone is (connect, mode change when its driver asks, run, restart).
#pragma once

#include "platform/listed_queues.h"
#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/retry_policy.h"

namespace sendora {

class PrinterConnection;

// `report` comes as the job planned it (queue, port, product id, its files in sending order)
// and leaves as the run filled it. A queue no longer known to the printer list is not
// reached: nothing is sent, and the printer counts as failing its status probe. The printer is
// retried as `retry` says, in this process: a retrying printer holds up no other. With
// `listed` (the queue as the job's listing answered) the printer is served from it, asking
// the spooler nothing; without it the queue is looked up afresh.
JobResult ServeReportedPrinter(PrinterConnection& connection, UserInterface& ui,
                               PrinterReport& report, const RetryPolicy& retry = {},
                               const platform::ListedQueue* listed = nullptr);

}  // namespace sendora
