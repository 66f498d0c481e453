/*
 * Compares the spooler's queues with the plan's printers by name and finds a reason for each queue
 * the plan lacks. ReasonFor works by elimination: its tests run in a fixed order and the first
 * that fits wins, so its last text is what remains and not a test of its own.
 */
#include "sendora/job/left_out_queues.h"

#include <set>

#include "platform/spooler.h"

namespace sendora {

namespace {

std::string ReasonFor(const platform::PrinterInfo& queue, const CPrinterList& list) {
    // The order shows in the output: a queue that is both hidden and offline is reported as
    // hidden.
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_HIDDEN) != 0) return "hidden";
    if ((queue.attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0) return "offline";
    const CLMPrinter* entry = nullptr;
    for (const auto& printer : list.Printers()) {
        if (printer->GetPrinterName() == queue.printerName) entry = printer.get();
    }
    if (entry == nullptr) {
        return "not of the family (no registered driver \"" + queue.driverName +
               "\", or an excluded name)";
    }
    if (!entry->GetProductId().has_value()) {
        return "no product id (its driver's information library is missing or names none)";
    }
    return "not usable now (no bidirectional support and its driver has a language monitor)";
}

}  // namespace

std::vector<LeftOutQueue> ListLeftOutQueues(const CPrinterList& list, const TransferPlan& plan) {
    std::set<std::string> usable;
    for (const PrinterPlan& entry : plan.printers) usable.insert(entry.printer->GetPrinterName());

    std::vector<platform::PrinterInfo> queues;
    const std::uint32_t flags = platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS;
    if (platform::DefaultSpooler().EnumPrinters(flags, "", 2, queues) !=
        platform::SpoolerResult::Ok) {
        // A failed listing is not reported; the caller gets the same empty list as when no queue
        // is left out.
        return {};
    }
    std::vector<LeftOutQueue> leftOut;
    for (const platform::PrinterInfo& queue : queues) {
        if (usable.count(queue.printerName) != 0) continue;
        leftOut.push_back({queue.printerName, ReasonFor(queue, list)});
    }
    return leftOut;
}

}  // namespace sendora
