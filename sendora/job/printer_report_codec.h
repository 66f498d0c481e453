// A printer's report as bytes and back: how a worker process hands the job what happened to
// its printer. One encoder and one decoder for every field, so a field added to the report
// is added here once and travels both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/listed_queues.h"

#include "sendora/job/job_report.h"
#include "sendora/job/retry_policy.h"

namespace sendora {

// CBOR, which carries a path byte for byte whatever its encoding (JSON text could not).
// `retry` and `listed`, when given, go with it: a worker's request says how to retry its
// printer and what the job's listing answered about its queue.
std::string EncodePrinterReport(const PrinterReport& report, const RetryPolicy* retry = nullptr,
                                const platform::ListedQueue* listed = nullptr);

// False, with `report` untouched, unless `bytes` is a whole report as EncodePrinterReport
// writes it (every field present, of its type and in its range). `retry`, when given, receives
// the policy that came with it (the default one when none did); `listed` the queue's listing
// that came with it (none when none did).
bool DecodePrinterReport(std::string_view bytes, PrinterReport& report,
                         RetryPolicy* retry = nullptr,
                         std::optional<platform::ListedQueue>* listed = nullptr);

}  // namespace sendora
