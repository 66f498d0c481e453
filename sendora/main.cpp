// Picks the front end and hands the run to the application object. The Qt dialogs serve when
// they are built and a display is there; the console serves otherwise, which is all the
// unattended "/trn" run needs.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sendora/app/console_front_end.h"
#include "sendora/app/vpk_transfer_app.h"

#ifdef SENDORA_HAVE_QT_DIALOGS
#include "sendora/dialogs/qt_front_end.h"
#endif

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

[[maybe_unused]] bool DisplayPresent() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto makeFrontEnd = [&argc, argv]() -> std::unique_ptr<sendora::FrontEnd> {
#ifdef SENDORA_HAVE_QT_DIALOGS
        if (DisplayPresent()) {
            if (std::unique_ptr<sendora::FrontEnd> qt = sendora::CreateQtFrontEnd(argc, argv)) {
                return qt;
            }
        }
#else
        (void)argc;
        (void)argv;
#endif
        return sendora::CreateConsoleFrontEnd();
    };
    sendora::CVPKTransferApp app(std::move(args), makeFrontEnd);
    return app.InitInstance();
}
