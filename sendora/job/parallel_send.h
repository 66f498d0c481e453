// Serving several printers at once (--parallel N).
//
// Tessaly keeps one open port per process by its interface (TRInitPrinter opens it and every
// later command addresses it), and so does Navrelio below it. Each printer is therefore
// served by a worker process of its own (worker_process.h): a fresh run of the program, which
// binds the driver, connects its one printer and runs exactly the steps of a printer served
// alone (connect, mode change, run, restart). Its progress, messages and report come back as
// framed records (worker_channel.h); Cancel goes to it the same way. A failing printer does
// not stop the others; queues that name one device are served one after another.
#pragma once

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/retry_policy.h"
#include "sendora/job/transfer_plan.h"

namespace sendora {

class PrinterConnection;

// Lets start-up's connection go, then serves every printer of `plan` that has files, up to
// `parallel` at a time, in plan order, each in a worker process of its own, filling
// report.printers (which must be ReportFromPlan(plan)) from each worker's final record; a
// worker that ends without one leaves its printer failed (JOB_TRANSFER_FAILED). One
// progress on `ui` shows the whole job and a row per printer. Cancel (or a signal) cancels every
// printer under way and starts no other. Returns the result of the last printer with files
// in plan order (its message is the one shown), JOB_CANCELLED when any printer was
// cancelled, JOB_PRINTER_UNREACHABLE when no printer had files.
// Each worker retries its own printer as `retry` says; once its deadline has passed, or once
// `maxFailures` printers (when not 0) have failed for good, no printer is started and those
// left are not tried.
JobResult SendToPrintersInParallel(PrinterConnection& connection, UserInterface& ui,
                                   const TransferPlan& plan, unsigned parallel, JobReport& report,
                                   const RetryPolicy& retry = {}, unsigned maxFailures = 0);

}  // namespace sendora
