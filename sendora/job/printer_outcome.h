// How each printer of a job came out, and the words for it: the cause of a printer that did
// not receive its files, the console's line for it and the dialogs' message naming them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/job/job_report.h"

namespace sendora {

enum class OutcomeCause {
    PortRefused,     // the printer did not accept the connection
    NotRawPort,      // ipp://, lpd:// or a port name that is no printer port
    Unplugged,       // the device is missing
    Busy,            // another program holds it
    NoPermission,    // the user may not use the port
    NoQueue,         // the queue has gone from the spooler
    PortFailed,      // the port did not open, no more is known
    NoDriver,        // the transfer driver library cannot be bound
    NoStatusReply,   // the status probe got no valid status reply
    OtherModel,      // a status reply of another model
    FileRefused,     // the printer or the driver refused a file
    FileUnreadable,  // a file could not be opened or read when its turn came
    Cancelled,       // Cancel or a signal
    NotTried,        // the job stopped at an earlier printer (a failure or Cancel)
    // Retrying: what an attempt met, beyond what the outcome of a printer served once says.
    ConnectionLost,  // the line failed during the run (a write failed, a reply never came)
    TimedOut,        // the run's time budget ran out
    DeadlinePassed,  // --deadline had passed before its turn
    MaxFailures,     // --max-failures printers had failed before its turn
};

// The stable code of a cause, as --json gives it ("port-refused"), and back.
const char* CauseCode(OutcomeCause cause);
std::optional<OutcomeCause> CauseFromCode(std::string_view code);
// "delivered", "not reached", ... as --json gives it.
const char* PrinterOutcomeName(PrinterOutcome outcome);
// "TR_ERR_PRINTER (7)".
std::string DriverResultName(std::int32_t result);

// The cause of a port that did not open, from the port library's NAVRELIO_CAUSE_* code.
OutcomeCause OpenFailureCause(int navrelioCause);

// Sets the outcome and its cause (code and text in the current language). `file` names the
// file for FileRefused and FileUnreadable.
void SetOutcome(PrinterReport& report, PrinterOutcome outcome, OutcomeCause cause,
                const std::string& file = {});
// Every printer the run did not come to is marked not tried.
void MarkNotTried(JobReport& report);
// Every printer with files not yet served is marked not tried for `cause` (the deadline,
// --max-failures).
void MarkLeftOut(JobReport& report, OutcomeCause cause);
// It was served, after its retries, and did not receive all its files; Cancel is not its
// failure.
bool FailedForGood(const PrinterReport& printer);

// It had files and did not receive every one of them.
bool Undelivered(const PrinterReport& printer);
// The job's result for a run whose printers came out as `report` says: JOB_OK only when every
// printer with files received them all; otherwise the result of the last printer with files
// that did not (so a message always speaks for a printer that failed, wherever it stands in
// the list), JOB_CANCELLED for a printer not tried because the deadline had passed;
// JOB_PRINTER_UNREACHABLE when no printer had files.
JobResult ResultOfPrinters(const JobReport& report);

// One line per printer that did not receive all its files: "QUEUE: cause".
std::vector<std::string> UndeliveredLines(const JobReport& report);
// The console's lines after the job's message, one per printer that did not receive its files.
void TellUndeliveredPrinters(UserInterface& ui, const JobReport& report);
// The dialogs' message naming the printers that did not receive their files; nothing when all
// did, or when the job had only one printer with files (its result's message speaks for it).
void ShowUndeliveredPrinters(UserInterface& ui, const JobReport& report);

}  // namespace sendora
