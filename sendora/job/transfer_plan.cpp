#include "sendora/job/transfer_plan.h"

#include <algorithm>
#include <set>

#include "platform/description_snapshot.h"
#include "platform/spooler.h"

namespace sendora {

TransferPlan PlanTransfer(CPrinterList& list, const std::vector<std::string>& files) {
    const std::vector<PrinterFileInfo> infos = ReadPrinterFiles(files);
    TransferPlan plan;
    PrinterRefList reachable;
    ListReachablePrinters(list, reachable);
    std::set<std::string> matched;
    for (CLMPrinter* printer : reachable) {
        PrinterPlan entry{printer, BuildSendList(infos, printer->GetProductId())};
        for (const PrinterFileInfo& file : entry.sendList) matched.insert(file.path);
        plan.printers.push_back(std::move(entry));
    }
    for (const PrinterFileInfo& file : infos) {
        if (matched.count(file.path) == 0) plan.unmatchedFiles.push_back(file.path);
    }
    return plan;
}

JobReport ReportFromPlan(const TransferPlan& plan) {
    JobReport report;
    // One look at the spooler's files for every printer's port, not one per printer.
    const platform::DescriptionSnapshot sameFiles;
    report.unmatchedFiles = plan.unmatchedFiles;
    for (const PrinterPlan& entry : plan.printers) {
        PrinterReport printer;
        printer.queue = entry.printer->GetPrinterName();
        printer.port = platform::QueuePortName(printer.queue).value_or("");
        printer.productId = entry.printer->GetProductId().value_or(0);
        for (const PrinterFileInfo& file : entry.sendList) {
            printer.files.push_back({file.path, file.kind, file.dataLength});
        }
        if (!printer.files.empty()) printer.outcome = PrinterOutcome::Planned;
        report.printers.push_back(std::move(printer));
    }
    return report;
}

}  // namespace sendora
