/*
 * Takes a fresh listing from the spooler and gives every queue whose name is not in the served set
 * a verdict and its text. VerdictFor sets the spooler's present state against the printer list
 * made earlier, so the two can disagree when a queue changed in between. Each verdict also goes to
 * the debug trace.
 */
#include "sendora/job/left_out_queues.h"

#include "platform/debug_trace.h"
#include "platform/spooler.h"
#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"

namespace sendora {

namespace {

bool IsListed(const CPrinterList& list, const std::string& name) {
    for (const auto& printer : list.Printers()) {
        if (printer->GetPrinterName() == name) return true;
    }
    return false;
}

QueueVerdict VerdictFor(platform::Spooler& spooler, const platform::PrinterInfo& queue,
                        const CPrinterList& list) {
    const QueueVerdict usable = QueueUsability(spooler, queue);
    // Only these two verdicts outrank a missing list entry; any other objection in `usable` waits
    // until the queue is known to be listed.
    if (usable == QueueVerdict::Hidden || usable == QueueVerdict::Offline) return usable;
    if (!IsListed(list, queue.printerName)) {
        const QueueVerdict family = QueueListVerdict(queue);
        // Kept here means the family check has no objection, so the absence from the list is
        // itself the reason.
        return family == QueueVerdict::Kept ? QueueVerdict::NotListed : family;
    }
    if (usable != QueueVerdict::Kept) return usable;
    if (!IsRawPort(queue.portName)) return QueueVerdict::NotRawPort;
    // Usable by every rule, yet not served: the spooler changed between the two looks.
    return QueueVerdict::NotListed;
}

}  // namespace

std::vector<LeftOutQueue> ListLeftOutQueues(const CPrinterList& list,
                                            const std::set<std::string>& served) {
    platform::Spooler& spooler = platform::DefaultSpooler();
    std::vector<platform::PrinterInfo> queues;
    const std::uint32_t flags = platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS;
    // To the caller a failed listing looks the same as no queue left out; ExplainNoUsablePrinter
    // asks the spooler again for the cause.
    if (spooler.EnumPrinters(flags, "", 2, queues) != platform::SpoolerResult::Ok) {
        return {};
    }
    std::vector<LeftOutQueue> leftOut;
    for (const platform::PrinterInfo& queue : queues) {
        if (served.count(queue.printerName) != 0) continue;
        const QueueVerdict verdict = VerdictFor(spooler, queue, list);
        platform::DebugTraceOnce("queue \"%s\" (port %s): left out: %s", queue.printerName.c_str(),
                                 queue.portName.c_str(), QueueVerdictCode(verdict));
        leftOut.push_back({queue.printerName, verdict, QueueVerdictText(verdict, queue)});
    }
    return leftOut;
}

std::string LeftOutLine(const LeftOutQueue& queue) {
    return FormatText(LoadString(ids::kLeftOutQueue), {queue.queue, queue.reason});
}

}  // namespace sendora
