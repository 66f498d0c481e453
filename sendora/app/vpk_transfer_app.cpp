#include "sendora/app/vpk_transfer_app.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "platform/description_snapshot.h"
#include "platform/system_root.h"
#include "sendora/app/run_mode.h"
#include "sendora/app/usage.h"
#include "sendora/common/job_result.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/unattended_transfer.h"
#include "sendora/resources/string_table.h"
#include "sendora/system/single_instance_lock.h"
#include "sendora/system/termination.h"

namespace sendora {
namespace {

std::string ProgramPathForLock(const CommandLine& commandLine) {
    const PathResult own = GetProgramPath();
    if (own.ok()) {
        return own.path;
    }
    return commandLine.programName.empty() ? std::string("sendora") : commandLine.programName;
}

}  // namespace

bool IsElevatedUser() {
    return ::geteuid() == 0;
}

CVPKTransferApp::CVPKTransferApp(CommandLine commandLine, FrontEndFactory makeFrontEnd,
                                 StartupServices services)
    : m_commandLine(std::move(commandLine)),
      m_makeFrontEnd(std::move(makeFrontEnd)),
      m_services(std::move(services)) {}

CVPKTransferApp::CVPKTransferApp(const std::vector<std::string>& args, FrontEndFactory makeFrontEnd,
                                 StartupServices services)
    : CVPKTransferApp(ParseCommandLine(args), std::move(makeFrontEnd), std::move(services)) {}

int CVPKTransferApp::InitInstance() {
    // The answers and the caller's mistakes come before anything is made, as root too.
    if (const std::optional<int> answered = AnswerInformationalOption(m_commandLine, std::cout)) {
        return *answered;
    }
    if (m_commandLine.request == CommandRequest::UsageError) {
        ::dprintf(STDERR_FILENO, "sendora: %s\n", m_commandLine.usageError.c_str());
        return kExitUsage;
    }
    if (m_services.isElevated && m_services.isElevated()) {
        // The transfer ends without a word; a plan or report caller would get nothing to read.
        if (m_commandLine.AsksForAReport()) {
            ::dprintf(STDERR_FILENO, "sendora: %s\n", LoadString(ids::kRefusedRoot).c_str());
        }
        return kExitRefusedRoot;
    }

    const CCmdLineInfo& cmdInfo = m_commandLine.info;
    const bool unattended = m_commandLine.IsUnattended();

    // A plan touches no printer, so it may run beside a dialog or a transfer: it takes no
    // instance lock.
    const bool planOnly = unattended && cmdInfo.m_transfer.plan;

    std::string folderError;
    const std::string lockFolder = m_services.lockFolder.empty()
                                       ? SingleInstanceLock::DefaultFolder(&folderError)
                                       : m_services.lockFolder;
    if (lockFolder.empty() && !planOnly) {
        ::dprintf(STDERR_FILENO, "sendora: %s\n", folderError.c_str());
        return kExitInstanceLockFailed;
    }
    std::string lockName = m_services.lockName;
    if (lockName.empty()) {
        lockName = SingleInstanceLock::NameForSystem(ProgramPathForLock(m_commandLine),
                                                     platform::SystemRoot().string());
    }
    auto lock = planOnly ? nullptr : std::make_unique<SingleInstanceLock>(lockFolder, lockName);
    // A script's second run must not pull the first one's dialog to the front.
    switch (lock ? lock->Acquire(!unattended) : InstanceStatus::First) {
        case InstanceStatus::First:
            break;
        case InstanceStatus::Second:
            if (!unattended) {
                return kExitOk;  // the first instance's dialog comes to the front
            }
            ::dprintf(STDERR_FILENO, "%s: %s\n", LoadString(ids::kAppName).c_str(),
                      LoadString(ids::kTransferAlreadyRunning).c_str());
            return kExitAlreadyRunning;
        case InstanceStatus::Failed:
            // Without the lock a second instance could not be kept out: do not run.
            ::dprintf(STDERR_FILENO, "sendora: %s\n", lock->Error().c_str());
            return kExitInstanceLockFailed;
    }
    if (!planOnly && m_services.removeLeftovers) m_services.removeLeftovers();

    std::unique_ptr<FrontEnd> frontEnd = m_makeFrontEnd ? m_makeFrontEnd(unattended) : nullptr;
    if (!frontEnd) {
        return kExitDialogUnavailable;
    }
    if (lock) lock->SetKnockHandler([fe = frontEnd.get()] { fe->RaiseFromOtherInstance(); });

    std::shared_ptr<void> unpacking =
        unattended && m_services.startUnpacking
            ? m_services.startUnpacking(cmdInfo.m_strFileName, cmdInfo.m_transfer)
            : nullptr;

    int status = kExitOk;
    UserInterface& ui = frontEnd->Ui();
    // One start-up looks at the system's descriptions once: the connection, the count of
    // usable printers and, unattended, the plan and its left-out list share one snapshot (one
    // CUPS queue list where they would ask five times). The job plans and sends outside it,
    // after unpacking, so a queue stopped or removed meanwhile gets nothing.
    std::optional<platform::DescriptionSnapshot> startUp(std::in_place);
    if (planOnly && m_services.listPrinters) {
        m_services.listPrinters(ui);
    } else if (m_services.connectPrinter) {
        m_services.connectPrinter(std::string(), ui);
    }
    const std::size_t reachable =
        m_services.countReachablePrinters ? m_services.countReachablePrinters() : 0;
    if (!unattended) startUp.reset();  // a dialog may stay open long: it looks afresh
    if (TerminationRequested()) {
        status = JOB_CANCELLED;  // stopped before anything was sent
    } else if (reachable == 0) {
        const std::string fault =
            m_services.configurationFault ? m_services.configurationFault() : std::string();
        if (!fault.empty()) ui.ShowCause(fault);
        ui.ShowMessage(LoadString(ids::kNoPrinter), MsgIcon::Error, MsgButtons::Ok);
        if (m_services.noPrinterCauses) {
            for (const std::string& line : m_services.noPrinterCauses(fault)) ui.ShowCause(line);
        }
        status = unattended ? JOB_PRINTER_UNREACHABLE : kExitOk;
        if (unattended && m_services.reportWithoutPrinter) {
            m_services.reportWithoutPrinter(cmdInfo.m_strFileName, cmdInfo.m_transfer, ui);
        }
    } else {
        status = RunChosenMode(*frontEnd);
    }
    // A signal ends a dialog run, and every unattended run that did not deliver everything, as
    // cancelled; an unattended run that was complete before the signal could act keeps its
    // success.
    if (TerminationRequested() && (!unattended || status != JOB_OK)) {
        status = JOB_CANCELLED;
    }

    // Whatever was unpacked ahead and not taken goes while this run still holds its locks.
    unpacking.reset();
    // Release the lock before the front end goes, so no knock reaches a destroyed window.
    lock.reset();
    return status;
}

int CVPKTransferApp::RunChosenMode(FrontEnd& frontEnd) {
    const CCmdLineInfo& cmdInfo = m_commandLine.info;
    std::string lastPackage;
    const int packages = m_services.countPackages ? m_services.countPackages(lastPackage) : 0;
    UserInterface& ui = frontEnd.Ui();
    RunMode mode = ChooseRunMode(packages, IsUnattendedRun(cmdInfo));
    // A package named on the command line is offered in the main dialog, whatever lies
    // beside the program.
    if (mode == RunMode::SimpleDialog && !m_commandLine.PlainPackagePath().empty()) {
        mode = RunMode::MainDialog;
    }
    switch (mode) {
        case RunMode::Unattended: {
            const std::string& path = cmdInfo.m_strFileName;
            // The transfer checks the path itself, so a missing package is told with its
            // cause, and --json still writes its document.
            if (m_services.runTransfer) {
                return m_services.runTransfer(path, cmdInfo.m_transfer, ui);
            }
            if (path.empty() || !PathExists(path)) {
                ui.ShowMessage(LoadString(ids::kPackageNotFoundShort), MsgIcon::Error,
                               MsgButtons::Ok);
                return JOB_PACKAGE_NOT_FOUND;
            }
            // Without a transfer there is nothing to report as done.
            const int result = m_services.transferUnattended
                                   ? m_services.transferUnattended(path, ui)
                                   : static_cast<int>(JOB_TRANSFER_FAILED);
            if (m_services.showSimpleTransferResult) {
                m_services.showSimpleTransferResult(result, path, ui);
            }
            return result;
        }
        case RunMode::SimpleDialog:
            return frontEnd.RunSimpleDialog(lastPackage) < 0 ? kExitDialogUnavailable : kExitOk;
        case RunMode::MainDialog:
            return frontEnd.RunMainDialog(m_commandLine.PlainPackagePath()) < 0
                       ? kExitDialogUnavailable
                       : kExitOk;
    }
    return kExitOk;
}

}  // namespace sendora
