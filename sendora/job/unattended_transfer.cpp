#include "sendora/job/unattended_transfer.h"

#include <cstdio>

#include "sendora/job/package_job_state.h"
#include "sendora/job/transfer_package.h"
#include "sendora/job/transfer_result_messages.h"

namespace sendora {

int RunUnattendedTransfer(PrinterConnection& connection, UserInterface& ui,
                          const std::string& packagePath, const TransferOptions& options) {
    if (!options.error.empty()) {
        std::fprintf(stderr, "sendora: %s\n", options.error.c_str());
        return kExitUsage;
    }
    // The simple dialog's state, used without a window.
    PackageJobState state;
    state.m_bUnattended = true;
    JobReport report;
    const JobResult result = TransferPackage(connection, ui, state, packagePath, false, &report);
    ShowSimpleTransferResult(ui, result, packagePath);
    return UnattendedExitStatus(result, report);
}

}  // namespace sendora
