// What the command line asks of an unattended transfer beyond sending: a plan instead of a
// transfer, a JSON report, printers served side by side, retried, or only those an earlier run
// did not deliver to.
#pragma once

#include <optional>
#include <string>

namespace sendora {

struct TransferOptions {
    bool plan = false;       // --plan: unpack and list, send nothing
    bool json = false;       // --json: one JSON document on standard output
    unsigned parallel = 0;   // --parallel N: up to N printers at once; 0: one after another
    unsigned retry = 0;      // --retry N: up to N more attempts for a failure that can pass
    double retryWait = 1.0;  // --retry-wait SECONDS: the first back-off
    std::optional<double> deadlineSeconds;  // --deadline SECONDS: the whole transfer's bound
    std::string onlyFailed;  // --only-failed REPORT: only what that run did not deliver
    // --max-failures N: no printer is started once N have failed; 0: no bound.
    unsigned maxFailures = 0;
};

}  // namespace sendora
