/*
 * Serves one printer from connection to restart and writes the outcome into its report. The
 * report's files must stand in the order of the send list, since each file's outcome is worked out
 * from its index, the number of files sent and the run's result.
 */
#include "sendora/job/serve_printer.h"

#include <chrono>

#include "sendora/job/transfer_change_cmd.h"
#include "sendora/job/transfer_package.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_run.h"

namespace sendora {

void RecordFiles(PrinterReport& report, JobResult result, std::size_t sent) {
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileOutcome outcome = FileOutcome::NotAttempted;
        // Files go out in order, so index `sent` is where the run stopped. With four files, two
        // sent and JOB_CANCELLED, the outcomes are sent, sent, cancelled, not attempted. Once all
        // are sent no index equals it, and a late cancel marks no file.
        if (i < sent) {
            outcome = FileOutcome::Sent;
        } else if (i == sent && result != JOB_OK && result != JOB_PRINTER_UNREACHABLE) {
            outcome = result == JOB_CANCELLED ? FileOutcome::Cancelled : FileOutcome::Refused;
        }
        report.files[i].outcome = outcome;
    }
}

JobResult ServePrinter(PrinterConnection& connection, UserInterface& ui, CLMPrinter& printer,
                       const std::vector<SendFile>& sendList, PrinterReport& report,
                       FileSentListener* sentListener) {
    // Taken before connecting, so report.seconds also covers the connection, mode change and
    // restart.
    const auto start = std::chrono::steady_clock::now();
    // The connection's outcome is not looked at: the run's status probe decides.
    ConnectPrinter(connection, ui, printer.GetPrinterName());

    TransferRunStats stats;
    JobResult result = JOB_OK;
    const std::optional<std::uint32_t> changeCmd = ReadTransferChangeCmd(printer.m_szDriverName);
    if (!changeCmd.has_value() || *changeCmd == 0) {
        result = RunTransferWithProgress(connection, ui, sendList, &stats, sentListener);
    } else {
        // The run goes ahead even when the mode change fails; its result is kept to decide on the
        // restart afterwards.
        const std::int32_t modeChange = connection.Driver().CmdModeChange(kModeChangeTimeoutMs);
        connection.m_lastDriverResult = modeChange;
        result = RunTransferWithProgress(connection, ui, sendList, &stats, sentListener);
        // Only a printer that changed its mode is restarted, whatever the run's outcome.
        if (modeChange == TR_OK) {
            connection.m_lastDriverResult = connection.Driver().CmdReStart(kRestartTimeoutMs);
        }
    }

    report.attempted = true;
    report.result = result;
    report.bytesSent = stats.bytesSent;
    RecordFiles(report, result, stats.filesSent);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

std::vector<SendFile> SendFiles(const PrinterPlan& plan) {
    std::vector<SendFile> files;
    files.reserve(plan.sendList.size());
    // Copies the hold on each open file, so the plan keeps its own and stays usable.
    for (const PrinterFileInfo& file : plan.sendList) files.push_back({file.path, file.file});
    return files;
}

}  // namespace sendora
