// What the command line asks of an unattended transfer beyond sending: a plan instead of a
// transfer, a JSON report, printers served side by side.
#pragma once

namespace sendora {

struct TransferOptions {
    bool plan = false;      // --plan: unpack and list, send nothing
    bool json = false;      // --json: one JSON document on standard output
    unsigned parallel = 0;  // --parallel N: up to N printers at once; 0: one after another
};

}  // namespace sendora
