#include "sendora/job/send_list.h"
#include "sendora/job/transfer_change_cmd.h"
#include "sendora/job/transfer_package.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_run.h"

namespace sendora {

namespace {

JobResult RunForPrinter(PrinterConnection& connection, UserInterface& ui, CLMPrinter& printer,
                        const std::vector<std::string>& sendList) {
    // The connection's outcome is not looked at: the run's status probe decides.
    ConnectPrinter(connection, ui, printer.GetPrinterName());

    const std::optional<std::uint32_t> changeCmd = ReadTransferChangeCmd(printer.m_szDriverName);
    if (!changeCmd.has_value() || *changeCmd == 0) {
        return RunTransferWithProgress(connection, ui, sendList);
    }

    const std::int32_t modeChange = connection.Driver().CmdModeChange(kModeChangeTimeoutMs);
    connection.m_lastDriverResult = modeChange;
    const JobResult result = RunTransferWithProgress(connection, ui, sendList);
    // Only a printer that changed its mode is restarted, whatever the run's outcome.
    if (modeChange == TR_OK) {
        connection.m_lastDriverResult = connection.Driver().CmdReStart(kRestartTimeoutMs);
    }
    return result;
}

}  // namespace

JobResult SendToPrinters(PrinterConnection& connection, UserInterface& ui,
                         const PackageJobState& state, const std::vector<std::string>& files) {
    PrinterRefList printers;
    ListReachablePrinters(connection.Printers(), printers);

    JobResult result = JOB_PRINTER_UNREACHABLE;
    for (CLMPrinter* printer : printers) {
        const std::vector<std::string> sendList = BuildSendList(files, printer->GetProductId());
        if (sendList.empty()) continue;
        result = RunForPrinter(connection, ui, *printer, sendList);
        if (result == JOB_CANCELLED || result == JOB_TRANSFER_FAILED) break;
    }

    if (result == JOB_OK && !state.m_bUnattended) {
        ui.ShowMessage(LoadString(ids::kTransferDone), MsgIcon::Information, MsgButtons::Ok);
    }
    return result;
}

}  // namespace sendora
