#include "sendora/job/unattended_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "platform/registry.h"
#include "sendora/common/format_text.h"
#include "sendora/job/left_out_queues.h"
#include "sendora/job/no_printer_causes.h"
#include "sendora/job/package_job_state.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/report_output.h"
#include "sendora/job/rerun_report.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_plan.h"
#include "sendora/job/transfer_result_messages.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"

namespace sendora {

namespace {

// A report nobody reads any more (a closed pipe) changes nothing the run did: the failure is
// said on standard error and the exit status stays the run's.
void WriteStdout(const std::string& text, UserInterface& ui) {
    std::string_view rest(text);
    while (!rest.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ui.ShowCause(std::string("cannot write the report to standard output: ") +
                         std::strerror(written < 0 ? errno : EIO));
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The served printers' queues of a plan or a job.
std::set<std::string> ServedQueues(const JobReport& report) {
    std::set<std::string> served;
    for (const PrinterReport& printer : report.printers) served.insert(printer.queue);
    return served;
}

// --only-failed: the earlier run's report, when it is one of the package whose SHA-256 is
// `digest` and leaves something to send. Otherwise the line that says why, and nothing, with
// *exitStatus the run's status (kExitReportRefused, or 0 when every printer was delivered).
// Nothing and no line without --only-failed. A package that cannot be read (no digest) is
// told by the run as always.
std::optional<RerunReport> ReportOfThisPackage(UserInterface& ui, const TransferOptions& options,
                                               const std::string& digest, int* exitStatus) {
    if (options.onlyFailed.empty()) return std::nullopt;
    *exitStatus = kExitReportRefused;
    std::string problem;
    std::optional<RerunReport> rerun = ReadRerunReport(options.onlyFailed, &problem);
    if (!rerun.has_value()) {
        ui.ShowCause(FormatText(LoadString(ids::kReportUnusable), {options.onlyFailed, problem}));
        return std::nullopt;
    }
    if (!digest.empty() && rerun->packageSha256 != digest) {
        ui.ShowCause(FormatText(LoadString(ids::kReportOfOtherPackage),
                                {options.onlyFailed, rerun->packageSha256, digest}));
        return std::nullopt;
    }
    if (rerun->missingFiles.empty()) {
        ui.ShowCause(FormatText(LoadString(ids::kReportNothingFailed), {options.onlyFailed}));
        *exitStatus = 0;
        return std::nullopt;
    }
    return rerun;
}

// --plan: unpack and list; no printer's port is opened and nothing is sent. A queue whose
// port is not raw would never be reached: it is left out with that reason.
int RunPlan(PrinterConnection& connection, UserInterface& ui, const std::string& packagePath,
            const TransferOptions& options, EarlyUnpack* early) {
    PackageJobState state;
    state.m_bUnattended = true;
    ReportDocument document;
    document.package = packagePath;
    document.plan = true;
    // With --only-failed the plan shows what the re-run would send.
    int refused = 0;
    const std::optional<RerunReport> rerun =
        ReportOfThisPackage(ui, options, FileSha256(packagePath), &refused);
    if (!options.onlyFailed.empty() && !rerun.has_value()) return refused;
    // What start-up left out of the machine registry while it listed the printers.
    document.ignoredRegistryFiles = platform::IgnoredMachineRegistryFiles();
    document.result = WithUnpackedPackage(
        state, packagePath, ui, false,
        [&](const std::vector<std::string>& files) {
            TransferPlan plan = PlanTransfer(connection.Printers(), files, HasRawPort);
            if (rerun.has_value()) KeepOnlyMissing(*rerun, plan);
            document.report = ReportFromPlan(plan);
            document.leftOut =
                ListLeftOutQueues(connection.Printers(), ServedQueues(document.report));
            for (PackageMember& member : ListPackageMembers(packagePath, false).members) {
                if (member.use != MemberUse::PrinterFile) {
                    document.unusedMembers.push_back(std::move(member));
                }
            }
            for (const PrinterPlan& entry : plan.printers) {
                if (!entry.sendList.empty()) return JOB_OK;
            }
            return JOB_PRINTER_UNREACHABLE;
        },
        early);
    document.signature = state.m_signature;
    // A package that cannot be read is said as the transfer would say it.
    const bool packageRead =
        document.result == JOB_OK || document.result == JOB_PRINTER_UNREACHABLE;
    if (!packageRead) {
        if (!state.m_strCause.empty()) ui.ShowCause(state.m_strCause);
        ShowSimpleTransferResult(ui, document.result, packagePath);
    }
    document.packageCause = state.m_strCause;
    document.exitStatus = document.result;
    if (options.json) {
        WriteStdout(FormatReportJson(document), ui);
    } else if (packageRead) {
        WriteStdout(FormatPlanText(document), ui);
    }
    return document.exitStatus;
}

}  // namespace

int RunUnattendedTransfer(PrinterConnection& connection, UserInterface& ui,
                          const std::string& packagePath, const TransferOptions& options,
                          EarlyUnpack* early) {
    if (options.plan) return RunPlan(connection, ui, packagePath, options, early);

    // The simple dialog's state, used without a window.
    PackageJobState state;
    state.m_bUnattended = true;
    state.m_nParallel = options.parallel;
    state.m_retry.retries = options.retry;
    state.m_nMaxFailures = options.maxFailures;
    state.m_retry.waitSeconds = options.retryWait;
    if (options.deadlineSeconds.has_value()) {
        state.m_retry.deadline = std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(*options.deadlineSeconds));
    }
    ReportDocument document;
    document.package = packagePath;
    // Recorded so that a later --only-failed can tell a report of this package from another's.
    document.packageSha256 = FileSha256(packagePath);
    int refused = 0;
    const std::optional<RerunReport> rerun =
        ReportOfThisPackage(ui, options, document.packageSha256, &refused);
    if (!options.onlyFailed.empty() && !rerun.has_value()) return refused;
    if (rerun.has_value()) state.m_onlyFailed = &*rerun;
    document.result =
        TransferPackage(connection, ui, state, packagePath, false, &document.report, early);
    // The cause comes first, as for a configuration file that cannot be read.
    if (!state.m_strCause.empty()) ui.ShowCause(state.m_strCause);
    ShowSimpleTransferResult(ui, document.result, packagePath);
    // After the message, which printers did not get their files and why: a partial delivery
    // always says so.
    TellUndeliveredPrinters(ui, document.report);
    document.packageCause = state.m_strCause;
    // After message 10027: why no printer took anything. A printer that had files and was not
    // reached is told by its own outcome, so these lines are for a job in which none had files.
    if (document.result == JOB_PRINTER_UNREACHABLE && NoPrinterHadFiles(document.report)) {
        document.leftOut = ListLeftOutQueues(connection.Printers(), ServedQueues(document.report));
        for (const std::string& line : ExplainNoUsablePrinter(document.leftOut, &document.report)) {
            ui.ShowCause(line);
        }
    }
    document.signature = state.m_signature;
    document.exitStatus = UnattendedExitStatus(document.result, document.report);
    if (options.json) WriteStdout(FormatReportJson(document), ui);
    return document.exitStatus;
}

void ReportWithoutUsablePrinter(PrinterConnection& connection, UserInterface& ui,
                                const std::string& packagePath, const TransferOptions& options,
                                EarlyUnpack* early) {
    if (options.plan) {
        RunPlan(connection, ui, packagePath, options, early);
        return;
    }
    if (!options.json) return;
    ReportDocument document;
    document.package = packagePath;
    document.result = JOB_PRINTER_UNREACHABLE;
    document.exitStatus = JOB_PRINTER_UNREACHABLE;
    document.leftOut = ListLeftOutQueues(connection.Printers(), {});
    WriteStdout(FormatReportJson(document), ui);
}

}  // namespace sendora
