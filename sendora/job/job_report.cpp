#include "sendora/job/job_report.h"

#include "sendora/job/printer_outcome.h"

namespace sendora {

int UnattendedExitStatus(JobResult result, const JobReport& report) {
    if (result == JOB_CANCELLED) return JOB_CANCELLED;
    // Printers left out by --max-failures: never a success, and not a plain partial delivery
    // either, since those printers were never tried.
    constexpr int kExitStoppedEarly = 13;
    for (const PrinterReport& printer : report.printers) {
        if (printer.outcome == PrinterOutcome::NotTried &&
            printer.causeCode == CauseCode(OutcomeCause::MaxFailures)) {
            return kExitStoppedEarly;
        }
    }
    int withFiles = 0;
    int delivered = 0;
    int probed = 0;  // had files and passed the status probe (or were never probed)
    for (const PrinterReport& printer : report.printers) {
        if (printer.files.empty()) continue;
        ++withFiles;
        if (printer.Delivered()) ++delivered;
        if (!printer.attempted || printer.result != JOB_PRINTER_UNREACHABLE) ++probed;
    }
    constexpr int kExitPartialDelivery = 6;
    if (delivered > 0 && delivered < withFiles) return kExitPartialDelivery;
    if (withFiles > 0 && delivered == 0) {
        return probed == 0 ? JOB_PRINTER_UNREACHABLE : JOB_TRANSFER_FAILED;
    }
    return result;
}

}  // namespace sendora
