// Why nothing could be sent because no printer was usable, or no usable printer takes a file
// of the package: the lines the console writes after message 10027.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sendora/job/job_report.h"
#include "sendora/job/left_out_queues.h"

namespace sendora {

// In the current language: a system root that is no folder (it explains what follows); one
// line per queue of `leftOut` (ListLeftOutQueues); when there is none to name and no printer
// was served, the cause (a spooler without its description or that cannot be read, no queue
// at all). With the job's `report` (null at start-up, where no file was looked at yet): also
// that the package holds no printer file, or that none is for a usable printer's model.
// `saidBefore`: a fault of the system's description already on the console (start-up names
// an unreadable file or an unanswering server before the message); it is not said again.
std::vector<std::string> ExplainNoUsablePrinter(const std::vector<LeftOutQueue>& leftOut,
                                                const JobReport* report,
                                                std::string_view saidBefore = {});

// True when the job's report shows that no printer had a file to send: the case the lines
// above explain (a printer that had files and was not reached is told by its own outcome).
bool NoPrinterHadFiles(const JobReport& report);

}  // namespace sendora
