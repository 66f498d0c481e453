// What a simulated printer is: its identity, what it grants, and how it misbehaves.
#ifndef PRINTER_SIM_PRINTER_CONFIG_H
#define PRINTER_SIM_PRINTER_CONFIG_H

#include <cstdint>
#include <optional>

namespace printersim {

struct PrinterConfig {
    uint16_t productId = 0x0001;
    uint32_t window = 16384;  // data bytes granted per window (at least 1)
    size_t capacity = 64;     // files the printer can hold (1..255)
    uint64_t maxFileBytes = 1ull << 30;
    uint32_t settleMs = 300;                 // quiet time after which a partial piece is judged
    bool offline = false;                    // status says offline; every request is refused
    bool acceptAnyModel = false;             // else a file for another model is refused
    uint8_t refuseValue = 0;                 // the ackFlag of an injected refusal (never 1)
    std::optional<uint32_t> stallMs;         // an injected stall lasts this long; none: for good
    std::optional<uint64_t> dropAfterBytes;  // close the line after this many bytes came in
    bool repeatFaults = false;               // injected faults strike every time, not once
    uint32_t faultTimes = 1;  // else each strikes this often (a printer that comes back)
    std::optional<uint32_t> listClaimBytes;  // every list entry claims this size (a lying list)
};

}  // namespace printersim

#endif
