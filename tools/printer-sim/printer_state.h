// What a simulated printer keeps across connections: its files, its mode, its faults.
#ifndef PRINTER_SIM_PRINTER_STATE_H
#define PRINTER_SIM_PRINTER_STATE_H

#include <cstdint>

#include "fault_plan.h"
#include "file_store.h"
#include "printer_config.h"

namespace printersim {

struct PrinterState {
    explicit PrinterState(const PrinterConfig& printerConfig)
        : config(printerConfig), store(printerConfig.capacity) {
        faults.SetRepeat(printerConfig.repeatFaults);
        faults.SetTimes(printerConfig.faultTimes);
    }

    PrinterConfig config;
    FileStore store;
    FaultPlan faults;
    uint8_t mode = 0;                  // 1 after a mode change, 0 again after a restart
    uint32_t dropAfterBytesFired = 0;  // times the line was dropped after those bytes
};

}  // namespace printersim

#endif
