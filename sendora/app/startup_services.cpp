/*
 * Builds the table of callbacks through which startup reaches the printer, package and transfer
 * code. Most of them capture the one PrinterConnection by reference, so it must outlive the
 * returned table and every copy of it. Three callbacks also share a slot for a package unpacked
 * ahead: startUnpacking fills it, and runTransfer and reportWithoutPrinter look there when they
 * are called later.
 */
#include "sendora/app/leftover_temp_folders.h"
#include "sendora/app/run_mode.h"
#include "sendora/app/vpk_transfer_app.h"
#include "sendora/job/early_unpack.h"
#include "sendora/job/left_out_queues.h"
#include "sendora/job/no_printer_causes.h"
#include "sendora/job/package_job_state.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_result_messages.h"
#include "sendora/job/unattended_transfer.h"
#include "sendora/package/file_names.h"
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
    services.listPrinters = [&connection](UserInterface& ui) {
        ListPrintersUnopened(connection, ui);
    };
    services.noPrinterCauses = [&connection](const std::string& saidBefore) {
        return ExplainNoUsablePrinter(ListLeftOutQueues(connection.Printers(), {}), nullptr,
                                      saidBefore);
    };
    services.countReachablePrinters = [&connection] {
        PrinterRefList reachable;
        // The list is needed only for the call and is dropped with it; the caller gets just the
        // number.
        return static_cast<std::size_t>(ListReachablePrinters(connection.Printers(), reachable));
    };
    services.configurationFault = [&connection] { return connection.Printers().LastError(); };
    services.countPackages = CountPackagesBesideProgram;
    services.transferUnattended = [&connection](const std::string& packagePath, UserInterface& ui) {
        // The simple dialog's state, used without a window.
        PackageJobState state;
        state.m_bUnattended = true;
        // The result travels as a plain int; showSimpleTransferResult below casts it back to
        // JobResult, so the number must be passed on unchanged.
        return static_cast<int>(TransferPackage(connection, ui, state, packagePath, false));
    };
    // The package unpacked ahead, handed from startUnpacking to the entry that runs the job.
    const auto ahead = std::make_shared<std::weak_ptr<EarlyUnpack>>();
    // The outer shared_ptr gives all three callbacks, and any copies of them, the same slot. The
    // weak_ptr inside does not keep the unpacking alive: that is up to the caller, who must hold
    // the returned handle until the job has started.
    services.startUnpacking = [ahead](const std::string& packagePath,
                                      const TransferOptions&) -> std::shared_ptr<void> {
        // What the job refuses before unpacking is not worth unpacking.
        if (packagePath.empty() || !HasExtension(packagePath, "vpk")) {
            return nullptr;
        }
        auto unpack = std::make_shared<EarlyUnpack>(packagePath);
        *ahead = unpack;
        // Although the caller sees only shared_ptr<void>, releasing the last reference still
        // destroys the object as an EarlyUnpack.
        return unpack;
    };
    services.runTransfer = [&connection, ahead](const std::string& packagePath,
                                                const TransferOptions& options, UserInterface& ui) {
        // Taking shared ownership here keeps the raw pointer below valid until the transfer
        // returns, even if the caller drops its handle meanwhile. It is null when nothing was
        // unpacked ahead or the handle is already gone.
        const std::shared_ptr<EarlyUnpack> early = ahead->lock();
        return RunUnattendedTransfer(connection, ui, packagePath, options, early.get());
    };
    services.reportWithoutPrinter = [&connection, ahead](const std::string& packagePath,
                                                         const TransferOptions& options,
                                                         UserInterface& ui) {
        // Held for the length of the report, for the same reason as in runTransfer.
        const std::shared_ptr<EarlyUnpack> early = ahead->lock();
        ReportWithoutUsablePrinter(connection, ui, packagePath, options, early.get());
    };
    services.showSimpleTransferResult = [](int jobResult, const std::string& packagePath,
                                           UserInterface& ui) {
        ShowSimpleTransferResult(ui, static_cast<JobResult>(jobResult), packagePath);
    };
    // The number of folders removed is not passed on.
    services.removeLeftovers = [] { RemoveLeftoverTempFolders(GetTempFolderBase()); };
    return services;
}

}  // namespace sendora
