// The spooler's queues that a transfer would not serve, each with the reason (for --plan).
#pragma once

#include <string>
#include <vector>

#include "sendora/job/transfer_plan.h"
#include "sendora/printers/printer_list.h"

namespace sendora {

struct LeftOutQueue {
    std::string queue;
    std::string reason;
};

// Every queue of the spooler (local queues and connections) that is not a usable printer of
// `plan`, in the spooler's order: hidden, offline, not of the family, without a product id,
// or not usable now (no bidirectional support and a language monitor).
std::vector<LeftOutQueue> ListLeftOutQueues(const CPrinterList& list, const TransferPlan& plan);

}  // namespace sendora
