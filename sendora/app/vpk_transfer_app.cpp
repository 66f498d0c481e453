#include "sendora/app/vpk_transfer_app.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "sendora/app/run_mode.h"
#include "sendora/app/single_instance_lock.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/job_result.h"
#include "sendora/resources/string_table.h"

namespace sendora {
namespace {

std::string ProgramPathForLock(const std::vector<std::string>& args) {
    const PathResult own = GetProgramPath();
    if (own.ok()) {
        return own.path;
    }
    return args.empty() ? std::string("sendora") : args.front();
}

}  // namespace

bool IsElevatedUser() {
    return ::geteuid() == 0;
}

CVPKTransferApp::CVPKTransferApp(std::vector<std::string> args, FrontEndFactory makeFrontEnd,
                                 StartupServices services)
    : m_args(std::move(args)),
      m_makeFrontEnd(std::move(makeFrontEnd)),
      m_services(std::move(services)),
      m_profile(Profile::ForApplication()) {}

int CVPKTransferApp::InitInstance() {
    if (m_services.isElevated && m_services.isElevated()) {
        return kExitOk;
    }

    const std::string lockFolder =
        m_services.lockFolder.empty() ? SingleInstanceLock::DefaultFolder() : m_services.lockFolder;
    const std::string lockName =
        m_services.lockName.empty()
            ? SingleInstanceLock::DefaultName(ProgramPathForLock(m_args), lockFolder)
            : m_services.lockName;
    auto lock = std::make_unique<SingleInstanceLock>(lockFolder, lockName);
    switch (lock->Acquire()) {
        case InstanceStatus::First:
            break;
        case InstanceStatus::Second:
            return kExitOk;
        case InstanceStatus::Failed:
            // Without the lock a second instance could not be kept out: do not run.
            ::dprintf(STDERR_FILENO, "sendora: %s\n", lock->Error().c_str());
            return kExitInstanceLockFailed;
    }

    CCmdLineInfo cmdInfo(m_args);
    ParseCommandLine(m_args, cmdInfo);

    std::unique_ptr<FrontEnd> frontEnd = m_makeFrontEnd ? m_makeFrontEnd() : nullptr;
    if (!frontEnd) {
        return kExitDialogUnavailable;
    }
    lock->SetKnockHandler([fe = frontEnd.get()] { fe->RaiseFromOtherInstance(); });

    int status = kExitOk;
    UserInterface& ui = frontEnd->Ui();
    if (m_services.connectPrinter) {
        m_services.connectPrinter(std::string(), ui);
    }
    const std::size_t reachable =
        m_services.countReachablePrinters ? m_services.countReachablePrinters() : 0;
    if (reachable == 0) {
        ui.ShowMessage(LoadString(ids::kNoPrinter), MsgIcon::Error, MsgButtons::Ok);
        status = IsUnattendedRun(cmdInfo) ? JOB_PRINTER_UNREACHABLE : kExitOk;
    } else {
        status = RunChosenMode(*frontEnd, cmdInfo);
    }

    // Release the lock before the front end goes, so no knock reaches a destroyed window.
    lock.reset();
    return status;
}

int CVPKTransferApp::RunChosenMode(FrontEnd& frontEnd, const CCmdLineInfo& cmdInfo) {
    std::string lastPackage;
    const int packages = m_services.countPackages ? m_services.countPackages(lastPackage) : 0;
    UserInterface& ui = frontEnd.Ui();
    switch (ChooseRunMode(packages, IsUnattendedRun(cmdInfo))) {
        case RunMode::Unattended: {
            const std::string& path = cmdInfo.m_strFileName;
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
            return frontEnd.RunMainDialog() < 0 ? kExitDialogUnavailable : kExitOk;
    }
    return kExitOk;
}

}  // namespace sendora
