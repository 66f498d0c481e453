#include "sendora/job/parallel_send.h"
#include "sendora/job/serve_printer.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_plan.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_run.h"

namespace sendora {

JobResult SendToPrinters(PrinterConnection& connection, UserInterface& ui,
                         const PackageJobState& state, const std::vector<std::string>& files,
                         JobReport* report) {
    const TransferPlan plan = PlanTransfer(connection.Printers(), files);
    JobReport local = ReportFromPlan(plan);

    JobResult result = JOB_PRINTER_UNREACHABLE;
    if (state.m_nParallel > 1) {
        result = SendToPrintersInParallel(connection, ui, plan, state.m_nParallel, local);
        if (report != nullptr) *report = std::move(local);
        return result;
    }
    for (std::size_t i = 0; i < plan.printers.size(); ++i) {
        const PrinterPlan& entry = plan.printers[i];
        if (entry.sendList.empty()) continue;
        result = ServePrinter(connection, ui, *entry.printer, SendFiles(entry), local.printers[i]);
        if (result == JOB_CANCELLED || result == JOB_TRANSFER_FAILED) break;
    }

    if (result == JOB_OK && !state.m_bUnattended) {
        ui.ShowMessage(LoadString(ids::kTransferDone), MsgIcon::Information, MsgButtons::Ok);
    }
    if (report != nullptr) *report = std::move(local);
    return result;
}

}  // namespace sendora
