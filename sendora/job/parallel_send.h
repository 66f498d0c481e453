// Serving several printers at once (--parallel N).
//
// Tessaly keeps one open port per process by its interface (TRInitPrinter opens it and every
// later command addresses it), and so does Navrelio below it. Each printer is therefore
// served by a process of its own, forked from the job once the plan is made: it inherits the
// loaded driver, the printer list and the opened printer files, connects its printer on its
// own connection and runs exactly the steps of a printer served alone (connect, mode change,
// run, restart). Its progress and its outcome come back over a pipe; Cancel goes to it over
// another. A failing printer does not stop the others.
#pragma once

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/transfer_plan.h"

namespace sendora {

class PrinterConnection;

// Serves every printer of `plan` that has files, up to `parallel` at a time, in plan order,
// each in a process of its own, filling report.printers (which must be ReportFromPlan(plan)).
// One progress shows every printer's share on `ui`. Cancel (or a signal) cancels every
// printer under way and starts no other. Returns the result of the last printer with files
// in plan order (its message is the one shown), JOB_CANCELLED when any printer was
// cancelled, JOB_PRINTER_UNREACHABLE when no printer had files.
JobResult SendToPrintersInParallel(PrinterConnection& connection, UserInterface& ui,
                                   const TransferPlan& plan, unsigned parallel, JobReport& report);

}  // namespace sendora
