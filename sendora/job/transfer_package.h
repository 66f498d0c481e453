// The transfer job: one package, unpacked into a private temporary folder, and to every
// usable printer of the family exactly the printer files made for its model.
//
// Runs on the user-interface thread. The person is asked and told things only through `ui`:
// the confirmation (10002), the success message (10009, not in the unattended start), and
// whatever the transfer runs show. Every other result is reported by the caller with
// ShowMainTransferResult or ShowSimpleTransferResult.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"
#include "sendora/job/package_job_state.h"

namespace sendora {

class EarlyUnpack;
class PrinterConnection;

// Time-outs of the mode change and the restart, in milliseconds.
inline constexpr unsigned kModeChangeTimeoutMs = 5000;
inline constexpr unsigned kRestartTimeoutMs = 5000;

// Sets state.m_strPackagePath to `packagePath`, checks the path (JOB_PACKAGE_NOT_FOUND) and
// its extension (JOB_NOT_A_PACKAGE, "vpk" in any case), asks for confirmation when `confirm`
// (JOB_DECLINED unless the answer is Yes), unpacks into a new temporary folder
// (JOB_UNPACK_FAILED, also when no folder can be made) and sends with SendToPrinters. The
// temporary folder is removed on every path.
// The printers are the connection's printer list, and every printer with files is served on
// that connection.
// `report`, when given, receives what each printer got (nothing when no printer was tried).
// `early`, when given, is asked for the package unpacked ahead (EarlyUnpack::Take) where the
// job would unpack it; without that result the job unpacks as usual.
JobResult TransferPackage(PrinterConnection& connection, UserInterface& ui, PackageJobState& state,
                          const std::string& packagePath, bool confirm, JobReport* report = nullptr,
                          EarlyUnpack* early = nullptr);

// TransferPackage's checks, question (when `confirm`) and unpacking, with `use` in place of
// SendToPrinters: `use` gets the unpacked files while they exist, and its result is
// returned. The temporary folder is removed on every path.
using UnpackedFilesUse = std::function<JobResult(const std::vector<std::string>& files)>;
JobResult WithUnpackedPackage(PackageJobState& state, const std::string& packagePath,
                              UserInterface& ui, bool confirm, const UnpackedFilesUse& use,
                              EarlyUnpack* early = nullptr);

// For every usable printer, in printer-list order: its send list, the connection, the mode
// change the driver asks for ("TransferChangeCmd"), the transfer run and the restart. Stops at
// the first run that was cancelled or failed. The result is the last run's (JOB_PRINTER_
// UNREACHABLE when no printer had files). Shows 10009 on JOB_OK unless state.m_bUnattended.
// `report`, when given, receives what each printer got.
JobResult SendToPrinters(PrinterConnection& connection, UserInterface& ui,
                         const PackageJobState& state, const std::vector<std::string>& files,
                         JobReport* report = nullptr);

}  // namespace sendora
