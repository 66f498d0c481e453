// The entry the platform layer looks up when it loads this module (cups_module.h).
#include "platform/cups_module.h"
#include "platform/cups_spooler.h"

extern "C" __attribute__((visibility("default"))) void SendoraCupsModuleOpenSpooler(
    std::unique_ptr<platform::Spooler>* spooler) {
    *spooler = platform::OpenCupsSpooler();
}
