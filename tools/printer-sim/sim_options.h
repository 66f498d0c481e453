// The simulator's command line.
#ifndef PRINTER_SIM_SIM_OPTIONS_H
#define PRINTER_SIM_SIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "printer_config.h"

namespace printersim {

struct SimOptions {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 9100;  // 0: any free port
    std::string portFile;
    std::string storeFolder;
    std::string transcriptFile;
    std::optional<uint64_t> linkBitsPerSecond;
    PrinterConfig printer;
    std::vector<Fault> faults;
    bool oneConnection = false;  // a second host waits until the first has hung up
    bool help = false;
    bool version = false;
};

// Parses argv[1..]; on a mistake returns nothing and says what in *error.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string* error);

extern const char* const kSimUsage;

}  // namespace printersim

#endif
