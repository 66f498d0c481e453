// The application object: the whole life of the program is its start-up routine.
//
//  0. The command line, read once (command_line.h): --help and --version answer at once, as
//     root too; a usage error ends with one line on standard error and kExitUsage, before any
//     lock, display or printer is touched.
//  1. An elevated run (effective user id 0) ends at once with kExitRefusedRoot: silently, as
//     the classic program does, except that a --plan or --json caller, who waits for
//     something to read, gets one line saying why.
//  2. The single-instance lock: a second interactive instance knocks on the first (which
//     raises its dialog) and ends; a second unattended run says so in one line and ends with
//     kExitAlreadyRunning. Then this user's leftover temporary folders are removed.
//  3. The front end is made (the Qt dialogs or the console). An unattended run starts
//     unpacking its package on a second thread; the job takes the result where it would
//     unpack, so nothing it shows or returns changes.
//  4. The profile key, Software\<company 10029>\<application 57344> in HKEY_CURRENT_USER,
//     holds the settings (profile.h); the connection reads "DefLmPrn" from it.
//  5. ConnectPrinter with an empty name (the profile's "DefLmPrn", else the first printer).
//  6. No usable printer of the family: message 10027, and the program ends.
//  7. The run mode: the main dialog, the simple dialog for the one package beside the program,
//     or the unattended transfer of "/trn PATH" (message 10100 when PATH names nothing).
//  8. The lock is released.
//
// The exit status of the unattended run is its JobResult (0 success, 1 no printer usable,
// 3 package missing, ...). Every other run exits 0, except that a dialog that cannot be shown
// (no display) gives kExitDialogUnavailable, a lock that cannot be made
// kExitInstanceLockFailed, and a run that a termination signal ended JOB_CANCELLED. Every
// status is listed in exit_status.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sendora/app/command_line.h"
#include "sendora/app/front_end.h"

namespace sendora {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDialogUnavailable = 8;
inline constexpr int kExitInstanceLockFailed = 9;
inline constexpr int kExitAlreadyRunning = 10;
inline constexpr int kExitRefusedRoot = 11;
// A command line that cannot be read (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;

// What start-up calls of the other subsystems. DefaultStartupServices(connection) binds the
// real ones on the program's connection; tests replace single entries.
struct StartupServices {
    // True when the run is elevated (effective user id 0).
    std::function<bool()> isElevated;
    // ConnectPrinter with this printer name ("" for the default printer); result unused.
    std::function<void(const std::string& printerName, UserInterface& ui)> connectPrinter;
    // What a --plan runs instead of connectPrinter: the driver bound and the printer list
    // filled as the connection fills it, with no printer's port opened and nothing sent.
    std::function<void(UserInterface& ui)> listPrinters;
    // How many printers of the family ListReachablePrinters finds now.
    std::function<std::size_t()> countReachablePrinters;
    // Why the printer list found no printer when a configuration file (a hive, the spooler
    // description) could not be read: its file and line; empty otherwise.
    std::function<std::string()> configurationFault;
    // After message 10027 at start-up: why no printer is usable, one line each
    // (ExplainNoUsablePrinter); `saidBefore` is the configuration fault shown before it.
    std::function<std::vector<std::string>(const std::string& saidBefore)> noPrinterCauses;
    // The packages beside the program (CountPackagesBesideProgram).
    std::function<int(std::string& lastPath)> countPackages;
    // TransferPackage with the confirmation FALSE and m_bUnattended TRUE; the JobResult.
    std::function<int(const std::string& packagePath, UserInterface& ui)> transferUnattended;
    // The unattended transfer with the command line's transfer options, reporting its result
    // itself; returns the exit status. When set it serves instead of the two entries around.
    std::function<int(const std::string& packagePath, const TransferOptions& options,
                      UserInterface& ui)>
        runTransfer;
    // With no usable printer: what an unattended --plan or --json still writes
    // (ReportWithoutUsablePrinter); the exit status stays that of no printer.
    std::function<void(const std::string& packagePath, const TransferOptions& options,
                       UserInterface& ui)>
        reportWithoutPrinter;
    // An unattended run's package unpacked while start-up connects and lists the printers
    // (EarlyUnpack): started before ConnectPrinter; the returned object is kept until the
    // run ends and removes whatever the run did not take. Null when nothing was started.
    std::function<std::shared_ptr<void>(const std::string& packagePath,
                                        const TransferOptions& options)>
        startUnpacking;
    // ShowTransferResult of the simple dialog.
    std::function<void(int jobResult, const std::string& packagePath, UserInterface& ui)>
        showSimpleTransferResult;
    // Where the single-instance lock lives; empty: SingleInstanceLock's defaults.
    std::string lockFolder;
    std::string lockName;
    // Called under the instance lock; removes what killed runs left behind. A plan, which takes
    // no instance lock, removes nothing (its own folder is held as every run's is).
    std::function<void()> removeLeftovers;
};

class PrinterConnection;
// The real services, working on `connection` (and its printer list), which must outlive them.
StartupServices DefaultStartupServices(PrinterConnection& connection);

// True when the effective user id is 0.
bool IsElevatedUser();

class CVPKTransferApp {
  public:
    // Gets whether the run is unattended (a display that cannot be opened then leaves the
    // console to serve; an interactive run needs a dialog).
    using FrontEndFactory = std::function<std::unique_ptr<FrontEnd>(bool unattended)>;

    // `commandLine`: the process arguments, read. `makeFrontEnd` is called once, after the
    // elevation test and the lock, so nothing is shown by a run that ends there.
    CVPKTransferApp(CommandLine commandLine, FrontEndFactory makeFrontEnd,
                    StartupServices services);
    // The same, reading `args` (the process arguments, program name first).
    CVPKTransferApp(const std::vector<std::string>& args, FrontEndFactory makeFrontEnd,
                    StartupServices services);

    // Runs start-up and the chosen mode; returns the process exit status. The help and the
    // version go to standard output.
    int InitInstance();

  private:
    int RunChosenMode(FrontEnd& frontEnd);

    CommandLine m_commandLine;
    FrontEndFactory m_makeFrontEnd;
    StartupServices m_services;
};

}  // namespace sendora
