#include "sendora/app/run_mode.h"
#include "sendora/app/vpk_transfer_app.h"

namespace sendora {

StartupServices DefaultStartupServices() {
    StartupServices services;
    services.isElevated = IsElevatedUser;
    services.countPackages = CountPackagesBesideProgram;
    return services;
}

}  // namespace sendora
