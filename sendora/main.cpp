// Picks the front end and hands the run to the application object. The Qt dialogs serve when
// they are built and a display answers; the console serves otherwise, which is all the
// unattended "/trn" run needs.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sendora/app/console_front_end.h"
#include "sendora/app/display_probe.h"
#include "sendora/app/termination.h"
#include "sendora/app/usage.h"
#include "sendora/app/vpk_transfer_app.h"

#ifdef SENDORA_HAVE_QT_DIALOGS
#include "sendora/dialogs/qt_front_end.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // --help and --version answer before anything else, root check included.
    if (const std::optional<int> answered = sendora::AnswerInformationalOption(args, std::cout)) {
        return *answered;
    }
    // Before any thread exists, so every thread inherits the blocked signals.
    const sendora::TerminationSignals signals;

    auto makeFrontEnd = [&argc, argv](bool unattended) -> std::unique_ptr<sendora::FrontEnd> {
        // Asked before the toolkit starts: it would abort the process on a display it cannot
        // open. An unattended run then goes on on the console; a dialog run ends there.
        const sendora::DisplayProbe display = sendora::ProbeDisplay();
        std::string problem = display.problem;
#ifdef SENDORA_HAVE_QT_DIALOGS
        if (display.state == sendora::DisplayState::Usable) {
            if (!display.platform.empty()) ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
            if (std::unique_ptr<sendora::FrontEnd> qt = sendora::CreateQtFrontEnd(argc, argv)) {
                return qt;
            }
        }
#else
        (void)argc;
        (void)argv;
#endif
        (void)unattended;
        return sendora::CreateConsoleFrontEnd(std::move(problem));
    };
    sendora::CVPKTransferApp app(std::move(args), makeFrontEnd);
    return app.InitInstance();
}
