#include <chrono>
#include <unordered_map>
#include <utility>

#include "platform/description_snapshot.h"
#include "sendora/job/parallel_send.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/rerun_report.h"
#include "sendora/job/retry_printer.h"
#include "sendora/job/serve_printer.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_plan.h"
#include "sendora/package/file_remover.h"
#include "sendora/printers/printer_list.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"
#include "sendora/transfer/transfer_job.h"
#include "sendora/transfer/transfer_run.h"

namespace sendora {

namespace {

// Hands each file that no later printer of the job needs to the remover as soon as it is
// sent, with the list's hold on the open file, so it is removed (and its space freed) while
// the next files wait for the printer's replies. Runs on the worker thread, which is done
// with the file; nothing else touches the list during the run.
class RemoveWhenLastSent : public FileSentListener {
  public:
    RemoveWhenLastSent(std::vector<SendFile>& files, std::vector<bool> lastUse,
                       FileRemover& remover)
        : m_files(files), m_lastUse(std::move(lastUse)), m_remover(remover) {}

    void FileSent(std::size_t index) override {
        if (index >= m_files.size() || !m_lastUse[index]) return;
        SendFile& file = m_files[index];
        m_remover.Remove(file.path, std::exchange(file.file, nullptr));
    }

  private:
    std::vector<SendFile>& m_files;
    const std::vector<bool> m_lastUse;
    FileRemover& m_remover;
};

// The index of the last printer of the plan whose send list holds each path.
std::unordered_map<std::string, std::size_t> LastPrinterOfEachFile(const TransferPlan& plan) {
    std::unordered_map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < plan.printers.size(); ++i) {
        for (const PrinterFileInfo& file : plan.printers[i].sendList) last[file.path] = i;
    }
    return last;
}

// The send list of a plan entry, taking the entry's holds on the open files with it: the
// plan is not looked at again, and a file's last hold must go with its last send.
std::vector<SendFile> TakeSendFiles(PrinterPlan& entry) {
    std::vector<SendFile> files;
    files.reserve(entry.sendList.size());
    for (PrinterFileInfo& file : entry.sendList) {
        files.push_back({file.path, std::move(file.file)});
    }
    return files;
}

}  // namespace

JobResult SendToPrinters(PrinterConnection& connection, UserInterface& ui,
                         const PackageJobState& state, const std::vector<std::string>& files,
                         JobReport* report) {
    // The job sees the system as it is after unpacking, not as start-up's snapshot saw it: a
    // queue stopped or removed meanwhile gets nothing. Planning lists the queues once; sending
    // reads the planned queues from that listing and everything else (the registry, the
    // user's settings) afresh.
    const platform::DescriptionSnapshotPause afterUnpacking;
    TransferPlan plan;
    JobReport local;
    {
        const platform::DescriptionSnapshot planning;
        plan = PlanTransfer(connection.Printers(), files);
        if (state.m_onlyFailed != nullptr) KeepOnlyMissing(*state.m_onlyFailed, plan);
        local = ReportFromPlan(plan);
        ListPlannedQueues(plan);
    }

    JobResult result = JOB_PRINTER_UNREACHABLE;
    if (state.m_nParallel > 1) {
        result = SendToPrintersInParallel(connection, ui, plan, state.m_nParallel, local,
                                          state.m_retry, state.m_nMaxFailures);
        MarkNotTried(local);
        if (result == JOB_OK) result = ResultOfPrinters(local);
        if (report != nullptr) *report = std::move(local);
        return result;
    }
    // Each printer is served from the listing the plan was made from: its connection asks the
    // spooler nothing again.
    const platform::ListedQueuesScope fromTheListing(PlannedQueues(plan));
    const std::unordered_map<std::string, std::size_t> lastPrinter = LastPrinterOfEachFile(plan);
    // Ends (every removal done) before the temporary folder's removal looks at what is left.
    FileRemover remover;
    unsigned failures = 0;
    for (std::size_t i = 0; i < plan.printers.size(); ++i) {
        PrinterPlan& entry = plan.printers[i];
        if (entry.sendList.empty()) continue;
        if (state.m_retry.deadline && std::chrono::steady_clock::now() >= *state.m_retry.deadline) {
            MarkLeftOut(local, OutcomeCause::DeadlinePassed);
            break;
        }
        if (state.m_nMaxFailures > 0 && failures >= state.m_nMaxFailures) {
            MarkLeftOut(local, OutcomeCause::MaxFailures);
            break;
        }
        std::vector<SendFile> sendList = TakeSendFiles(entry);
        std::vector<bool> lastUse;
        lastUse.reserve(sendList.size());
        for (const SendFile& file : sendList) lastUse.push_back(lastPrinter.at(file.path) == i);
        RemoveWhenLastSent removeSent(sendList, std::move(lastUse), remover);
        const JobResult served =
            ServePrinterWithRetry(connection, ui, *entry.printer, sendList, local.printers[i],
                                  state.m_retry, &removeSent);
        if (FailedForGood(local.printers[i])) ++failures;
        if (served == JOB_CANCELLED || served == JOB_TRANSFER_FAILED) break;
    }
    remover.Finish();
    MarkNotTried(local);
    // Never the success of the last printer alone: a printer before it may have got nothing.
    result = ResultOfPrinters(local);

    if (result == JOB_OK && !state.m_bUnattended) {
        ui.ShowMessage(LoadString(ids::kTransferDone), MsgIcon::Information, MsgButtons::Ok);
    }
    if (report != nullptr) *report = std::move(local);
    return result;
}

}  // namespace sendora
