// Picks the front end and hands the run to the application object. The Qt dialogs (a module
// loaded only then) serve when a display answers; the console serves otherwise, which is all
// the unattended "/trn" run needs.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/debug_trace.h"
#include "sendora/app/command_line.h"
#include "sendora/app/dialogs_module.h"
#include "sendora/app/printer_worker.h"
#include "sendora/app/vpk_transfer_app.h"
#include "sendora/console/console_front_end.h"
#include "sendora/job/send_list.h"
#include "sendora/printers/printer_list.h"
#include "sendora/supervision/worker_process.h"
#include "sendora/system/descriptor_table.h"
#include "sendora/system/display_probe.h"
#include "sendora/system/termination.h"
#include "sendora/system/time_zone.h"
#include "sendora/transfer/printer_connection.h"

int main(int argc, char** argv) {
    // A reader that goes away (`sendora ... --json | true`, a closed terminal) must never end
    // a transfer half way: a write to it fails instead, and the run goes on to its own end.
    std::signal(SIGPIPE, SIG_IGN);
    // A printer's worker of a --parallel job is started by its job with this one switch, which
    // is no option of the command line a person types.
    const bool printerWorker = argc == 2 && std::string(argv[1]) == sendora::kWorkerSwitch;
    // Read once; --help, --version and usage errors are answered by the application object
    // before it looks at anything else (this process set-up shows nothing and makes no file).
    sendora::CommandLine commandLine =
        sendora::ParseCommandLine(printerWorker ? std::vector<std::string>{argv[0]}
                                                : std::vector<std::string>(argv, argv + argc));
    // Before any thread: the environment is not thread-safe.
    sendora::PinLocalTimeZone();
    // A write past the file-size limit must fail like a full disk (the unpacker and the hive
    // writer report it and keep what they had), not kill the run with its folder left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Room for every printer file a job keeps open, and for the printers' connections; a job
    // keeps fewer open where the limit stays low (see FilesKeptOpen).
    const int descriptors = static_cast<int>(sendora::kMaxFilesKeptOpen) + 64;
    sendora::RaiseOpenFileLimit(descriptors);
    sendora::ReserveDescriptorTable(descriptors);
    // Before any thread exists, so every thread inherits the blocked signals.
    const sendora::TerminationSignals signals;

    // A printer's worker of a --parallel job: none of start-up's steps (its job took them).
    if (printerWorker) {
        if (::geteuid() == 0) return sendora::kExitRefusedRoot;
        sendora::CPrinterList printers;
        sendora::PrinterConnection connection(printers);
        return sendora::RunPrinterWorker(connection);
    }

    // The program's one printer list and its connection to the driver: made before start-up,
    // kept until the process ends, and passed to whatever uses them.
    sendora::CPrinterList printers;
    sendora::PrinterConnection connection(printers);

    auto makeFrontEnd = [&argc, argv,
                         &connection](bool unattended) -> std::unique_ptr<sendora::FrontEnd> {
        // Asked before the toolkit is loaded: it would abort the process on a display it
        // cannot open. An unattended run then goes on on the console; a dialog run ends there.
        const sendora::DisplayProbe display = sendora::ProbeDisplay();
        std::string problem = display.problem;
        if (display.state == sendora::DisplayState::Usable) {
            if (!display.platform.empty()) ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
            if (std::unique_ptr<sendora::FrontEnd> qt =
                    sendora::LoadQtFrontEnd(argc, argv, connection, problem)) {
                return qt;
            }
            if (unattended) {
                platform::DebugTrace("dialogs not used: %s", problem.c_str());
            }
        }
        return sendora::CreateConsoleFrontEnd(std::move(problem));
    };
    sendora::CVPKTransferApp app(std::move(commandLine), makeFrontEnd,
                                 sendora::DefaultStartupServices(connection));
    return app.InitInstance();
}
