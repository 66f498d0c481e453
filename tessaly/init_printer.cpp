// Opening a printer's port.
#include "tessaly/library_state.h"
#include "tessaly/tessaly.h"

extern "C" TESSALY_API int32_t TRInitPrinter(const char* printerName, void* portInfo) {
    using namespace tessaly;
    // The name is stored first so that file transfers begin with the name last asked for,
    // even when its port failed to open. A name that does not fit is refused as a whole.
    // A failed open leaves no printer opened: commands that follow answer TR_ERR_NOT_INIT and
    // touch nothing, instead of reaching the printer opened before under the new name.
    if (!StorePrinterName(printerName)) {
        MarkUninitialized();
        return TR_ERR_OPEN;
    }
    if (Port().open(PrinterName(), portInfo) == 0) {
        MarkUninitialized();
        return TR_ERR_OPEN;
    }
    MarkInitialized();
    Port().reset();
    return TR_OK;
}

extern "C" TESSALY_API int32_t TRClosePrinter(void) {
    using namespace tessaly;
    MarkUninitialized();
    ClosePort();
    return TR_OK;
}
