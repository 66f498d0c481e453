/*
 * Works out which printers take which of a job's files, and turns that plan into a report.
 * PlanTransfer builds an entry per admitted printer and collects the files that ended up in no
 * send list. ListPlannedQueues then stores the spooler's answers in the same plan, so
 * PlannedQueues returns nothing until it has run. The entries borrow their printers, so the
 * printer list must outlive the plan.
 */
#include "sendora/job/transfer_plan.h"

#include <algorithm>
#include <set>

#include "platform/debug_trace.h"
#include "platform/description_snapshot.h"
#include "platform/spooler.h"
#include "sendora/common/path_functions.h"
#include "sendora/printers/queue_verdict.h"

namespace sendora {

// The file infos are read once and matched against each printer's product id, so one file can be
// in several send lists. A printer refused by `serves` gets no entry, and files only it could take
// count as unmatched; an admitted printer without files stays in with an empty send list.
TransferPlan PlanTransfer(CPrinterList& list, const std::vector<std::string>& files,
                          const PrinterChoice& serves) {
    const std::vector<PrinterFileInfo> infos = ReadPrinterFiles(files);
    TransferPlan plan;
    PrinterRefList reachable;
    ListReachablePrinters(list, reachable);
    std::set<std::string> matched;
    for (CLMPrinter* printer : reachable) {
        if (serves && !serves(*printer)) continue;
        PrinterPlan entry{printer, BuildSendList(infos, printer->GetProductId())};
        for (const PrinterFileInfo& file : entry.sendList) {
            matched.insert(file.path);
            platform::DebugTraceOnce("printer file %s (model 0x%04X, kind %u): for \"%s\"",
                                     GetFileNamePart(file.path).c_str(), file.modelId,
                                     static_cast<unsigned>(file.kind),
                                     printer->GetPrinterName().c_str());
        }
        plan.printers.push_back(std::move(entry));
    }
    // The ordered set sorts and drops duplicates: leftover files of models 0x0102, 0x0101 and
    // 0x0102 give {0x0101, 0x0102}, while unmatchedFiles keeps all three paths.
    std::set<std::uint16_t> models;
    for (const PrinterFileInfo& file : infos) {
        if (matched.count(file.path) != 0) continue;
        plan.unmatchedFiles.push_back(file.path);
        models.insert(file.modelId);
        platform::DebugTraceOnce(
            "printer file %s (model 0x%04X, kind %u): no usable printer is "
            "of its model",
            GetFileNamePart(file.path).c_str(), file.modelId, static_cast<unsigned>(file.kind));
    }
    plan.unmatchedModels.assign(models.begin(), models.end());
    return plan;
}

bool HasRawPort(const CLMPrinter& printer) {
    return IsRawPort(platform::QueuePortName(printer.GetPrinterName()).value_or(""));
}

void ListPlannedQueues(TransferPlan& plan) {
    platform::Spooler& spooler = platform::DefaultSpooler();
    for (PrinterPlan& entry : plan.printers) {
        if (!entry.sendList.empty()) {
            entry.listed = platform::ListQueue(spooler, entry.printer->m_szDeviceName);
        }
    }
}

std::vector<platform::ListedQueue> PlannedQueues(const TransferPlan& plan) {
    std::vector<platform::ListedQueue> queues;
    for (const PrinterPlan& entry : plan.printers) {
        if (entry.listed) queues.push_back(*entry.listed);
    }
    return queues;
}

JobReport ReportFromPlan(const TransferPlan& plan) {
    JobReport report;
    // One look at the spooler's files for every printer's port, not one per printer.
    const platform::DescriptionSnapshot sameFiles;
    report.unmatchedFiles = plan.unmatchedFiles;
    report.unmatchedModels = plan.unmatchedModels;
    for (const PrinterPlan& entry : plan.printers) {
        PrinterReport printer;
        printer.queue = entry.printer->GetPrinterName();
        printer.port = platform::QueuePortName(printer.queue).value_or("");
        // A printer whose product id is unknown is reported with 0.
        printer.productId = entry.printer->GetProductId().value_or(0);
        for (const PrinterFileInfo& file : entry.sendList) {
            printer.files.push_back({file.path, file.kind, file.dataLength});
        }
        // A printer without files keeps the initial outcome of PrinterReport.
        if (!printer.files.empty()) printer.outcome = PrinterOutcome::Planned;
        report.printers.push_back(std::move(printer));
    }
    return report;
}

}  // namespace sendora
