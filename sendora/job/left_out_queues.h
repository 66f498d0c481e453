// The spooler's queues that a transfer would not serve, each with the reason (for --plan and
// for the lines that follow the message of no usable printer).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sendora/printers/printer_list.h"
#include "sendora/printers/queue_verdict.h"

namespace sendora {

struct LeftOutQueue {
    std::string queue;
    QueueVerdict verdict = QueueVerdict::Kept;
    std::string reason;  // QueueVerdictText in the current language
};

// Every queue of the spooler (local queues and connections) whose name is not in `served`, in
// the spooler's order, with the first reason that applies: hidden, stopped or offline, not of
// the family (an excluded name, unopenable, its driver not registered), listed by the family
// check but missing from `list`, a language monitor holding its port, or a port that is not
// raw. Empty when the spooler cannot be read.
std::vector<LeftOutQueue> ListLeftOutQueues(const CPrinterList& list,
                                            const std::set<std::string>& served);

// One line for each queue: "Queue "NAME" was left out: REASON." in the current language.
std::string LeftOutLine(const LeftOutQueue& queue);

}  // namespace sendora
