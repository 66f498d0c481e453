// A printer's report as bytes and back: how a worker process hands the job what happened to
// its printer. One encoder and one decoder for every field, so a field added to the report
// is added here once and travels both ways.
#pragma once

#include <string>
#include <string_view>

#include "sendora/job/job_report.h"
#include "sendora/job/retry_policy.h"

namespace sendora {

// CBOR, which carries a path byte for byte whatever its encoding (JSON text could not).
// `retry`, when given, goes with it: a worker's request says how to retry its printer.
std::string EncodePrinterReport(const PrinterReport& report, const RetryPolicy* retry = nullptr);

// False, with `report` untouched, unless `bytes` is a whole report as EncodePrinterReport
// writes it (every field present, of its type and in its range). `retry`, when given, receives
// the policy that came with it (the default one when none did).
bool DecodePrinterReport(std::string_view bytes, PrinterReport& report,
                         RetryPolicy* retry = nullptr);

}  // namespace sendora
