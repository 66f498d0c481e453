// Which usable printer gets which printer files: worked out once per job, before anything is
// connected, so that a run, --plan and --json see the same plan.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/listed_queues.h"

#include "sendora/job/job_report.h"
#include "sendora/job/send_list.h"
#include "sendora/printers/lm_printer.h"
#include "sendora/printers/printer_list.h"

namespace sendora {

struct PrinterPlan {
    CLMPrinter* printer = nullptr;          // borrowed from the printer list
    std::vector<PrinterFileInfo> sendList;  // in sending order; empty: nothing for it
    // Its queue as the job's listing answered (ListListedQueues); none: asked when served.
    std::optional<platform::ListedQueue> listed;
};

struct TransferPlan {
    std::vector<PrinterPlan> printers;           // every usable printer, in printer-list order
    std::vector<std::string> unmatchedFiles;     // usable printer files no usable printer takes
    std::vector<std::uint16_t> unmatchedModels;  // their distinct model ids, ascending
};

// Which usable printers a plan may give files to; all of them when empty.
using PrinterChoice = std::function<bool(const CLMPrinter& printer)>;

// The usable printers of `list` (ListReachablePrinters) that `serves`, and each one's send list.
TransferPlan PlanTransfer(CPrinterList& list, const std::vector<std::string>& files,
                          const PrinterChoice& serves = {});

// True when the printer's queue has a raw port (IsRawPort), as the spooler tells it now.
bool HasRawPort(const CLMPrinter& printer);

// Keeps, for every printer of the plan that has files, what the spooler answers about its queue
// now (inside the planning's snapshot: the listing the plan was made from), so that serving it
// asks the spooler nothing again.
void ListPlannedQueues(TransferPlan& plan);

// The queues ListPlannedQueues kept.
std::vector<platform::ListedQueue> PlannedQueues(const TransferPlan& plan);

// The plan as a report in which nothing was attempted yet (ports from the spooler).
JobReport ReportFromPlan(const TransferPlan& plan);

}  // namespace sendora
