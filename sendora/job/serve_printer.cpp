#include "sendora/job/serve_printer.h"

#include <chrono>

#include "sendora/job/printer_outcome.h"
#include "sendora/job/transfer_change_cmd.h"
#include "sendora/job/transfer_package.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_run.h"

namespace sendora {

void RecordFiles(PrinterReport& report, JobResult result, std::size_t sent, std::size_t begun) {
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileOutcome outcome = FileOutcome::NotAttempted;
        if (i < sent) {
            outcome = FileOutcome::Sent;
        } else if (i == sent && result == JOB_CANCELLED) {
            // A Cancel that came while the file before was confirmed stops the run before
            // this one begins: nothing of it was broken off.
            if (i < begun) outcome = FileOutcome::Cancelled;
        } else if (i == sent && result != JOB_OK && result != JOB_PRINTER_UNREACHABLE) {
            outcome = FileOutcome::Refused;
        }
        report.files[i].outcome = outcome;
    }
}

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OutcomeCause ProbeCause(ProbeFailure failure) {
    return failure == ProbeFailure::OtherModel ? OutcomeCause::OtherModel
                                               : OutcomeCause::NoStatusReply;
}

// The outcome of a run that ended with `result` after `stats`; `driverResult` is the driver's
// last answer of the run itself.
void RecordRunOutcome(PrinterReport& report, const PrinterConnection& connection,
                      const std::vector<SendFile>& sendList, JobResult result,
                      const TransferRunStats& stats, std::int32_t driverResult) {
    report.filesStored = stats.filesSent;
    switch (result) {
        case JOB_OK:
            SetOutcome(report, PrinterOutcome::Delivered, OutcomeCause::FileRefused);
            return;
        case JOB_PRINTER_UNREACHABLE:
            SetOutcome(report, PrinterOutcome::NotReached, ProbeCause(connection.m_probeFailure));
            return;
        case JOB_CANCELLED:
            SetOutcome(report, PrinterOutcome::Cancelled, OutcomeCause::Cancelled);
            return;
        default:
            break;
    }
    if (stats.initFailed) {
        SetOutcome(report, PrinterOutcome::NotReached, OutcomeCause::NoStatusReply);
        return;
    }
    const std::string file =
        stats.filesSent < sendList.size() ? sendList[stats.filesSent].path : std::string();
    report.driverResult = driverResult;
    SetOutcome(report, PrinterOutcome::FileRefused,
               stats.fileUnusable ? OutcomeCause::FileUnreadable : OutcomeCause::FileRefused, file);
}

}  // namespace

JobResult ServePrinter(PrinterConnection& connection, UserInterface& ui, CLMPrinter& printer,
                       const std::vector<SendFile>& sendList, PrinterReport& report,
                       FileSentListener* sentListener) {
    const auto start = std::chrono::steady_clock::now();
    report.attempted = true;
    // A printer whose port did not open is not reached, like one that fails its status probe:
    // nothing is asked or sent in its name, over no other printer's port.
    const std::string name = printer.GetPrinterName();
    if (!ConnectListedPrinter(connection, ui, name) || connection.m_connectedPrinter != name) {
        report.result = JOB_PRINTER_UNREACHABLE;
        RecordFiles(report, JOB_PRINTER_UNREACHABLE, 0);
        SetOutcome(report, PrinterOutcome::NotReached,
                   connection.m_openCause == kOpenCauseNoDriver
                       ? OutcomeCause::NoDriver
                       : OpenFailureCause(connection.m_openCause));
        report.seconds = SecondsSince(start);
        return JOB_PRINTER_UNREACHABLE;
    }

    TransferRunStats stats;
    JobResult result = JOB_OK;
    std::int32_t runDriverResult = TR_OK;
    const std::optional<std::uint32_t> changeCmd = ReadTransferChangeCmd(printer.m_szDriverName);
    if (!changeCmd.has_value() || *changeCmd == 0) {
        result = RunTransferWithProgress(connection, ui, sendList, &stats, sentListener);
        runDriverResult = connection.m_lastDriverResult;
    } else {
        const std::int32_t modeChange = connection.Driver().CmdModeChange(kModeChangeTimeoutMs);
        connection.m_lastDriverResult = modeChange;
        result = RunTransferWithProgress(connection, ui, sendList, &stats, sentListener);
        // The report names the driver's answer to the file, not the restart's.
        runDriverResult = connection.m_lastDriverResult;
        // Only a printer that changed its mode is restarted, whatever the run's outcome.
        if (modeChange == TR_OK) {
            connection.m_lastDriverResult = connection.Driver().CmdReStart(kRestartTimeoutMs);
        }
    }
    RecordRunOutcome(report, connection, sendList, result, stats, runDriverResult);

    report.result = result;
    report.bytesSent = stats.bytesSent;
    RecordFiles(report, result, stats.filesSent, stats.filesBegun);
    report.seconds = SecondsSince(start);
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
