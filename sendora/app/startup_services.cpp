#include "sendora/app/leftover_temp_folders.h"
#include "sendora/app/run_mode.h"
#include "sendora/app/vpk_transfer_app.h"
#include "sendora/job/package_job_state.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_result_messages.h"
#include "sendora/job/unattended_transfer.h"
#include "sendora/package/temp_folder.h"
#include "sendora/printers/printer_list.h"
#include "sendora/transfer/printer_connection.h"

#include <memory>

namespace sendora {

StartupServices DefaultStartupServices(PrinterConnection& connection) {
    StartupServices services;
    services.isElevated = IsElevatedUser;
    services.connectPrinter = [&connection](const std::string& printerName, UserInterface& ui) {
        ConnectPrinter(connection, ui, printerName);
    };
    services.countReachablePrinters = [&connection] {
        PrinterRefList reachable;
        return static_cast<std::size_t>(ListReachablePrinters(connection.Printers(), reachable));
    };
    services.configurationFault = [&connection] { return connection.Printers().LastError(); };
    services.countPackages = CountPackagesBesideProgram;
    services.transferUnattended = [&connection](const std::string& packagePath, UserInterface& ui) {
        // The simple dialog's state, used without a window.
        PackageJobState state;
        state.m_bUnattended = true;
        return static_cast<int>(TransferPackage(connection, ui, state, packagePath, false));
    };
    services.runTransfer = [&connection](const std::string& packagePath,
                                         const TransferOptions& options, UserInterface& ui) {
        return RunUnattendedTransfer(connection, ui, packagePath, options);
    };
    services.reportWithoutPrinter = [&connection](const std::string& packagePath,
                                                  const TransferOptions& options,
                                                  UserInterface& ui) {
        ReportWithoutUsablePrinter(connection, ui, packagePath, options);
    };
    services.showSimpleTransferResult = [](int jobResult, const std::string& packagePath,
                                           UserInterface& ui) {
        ShowSimpleTransferResult(ui, static_cast<JobResult>(jobResult), packagePath);
    };
    services.removeLeftovers = [](const std::string& lockFolder) -> std::shared_ptr<void> {
        return std::make_shared<platform::UniqueFd>(
            HoldTempFoldersLock(lockFolder, GetTempFolderBase()));
    };
    return services;
}

}  // namespace sendora
