/*
 * Turns the way a printer came out into the codes, sentences and job result that reports and
 * messages carry. SetOutcome stores outcome and cause in a PrinterReport, taking code and text
 * from the same table that CauseFromCode searches backwards. The marking functions then settle
 * printers that got no turn, and ResultOfPrinters and the message functions read the settled
 * reports. They judge a printer by its files, outcome and attempted flag, so those have to be
 * final before a result or message is asked for.
 */
#include "sendora/job/printer_outcome.h"

#include "navrelio/navrelio.h"
#include "platform/outside_text.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/resources/string_table.h"
#include "tessaly/tessaly.h"

namespace sendora {

namespace {

// The code is a literal that lives as long as the program, so CauseCode can hand out the bare
// pointer. The text is kept as an id and loaded when needed, which lets it follow the current
// language.
struct CauseWords {
    const char* code;
    unsigned textId;
};

// The one table for both directions, code and text. The switch has no default, so a compiler that
// warns of unhandled enumerators points to a cause added without words.
CauseWords WordsOf(OutcomeCause cause) {
    switch (cause) {
        case OutcomeCause::PortRefused:
            return {"port-refused", ids::kCausePortRefused};
        case OutcomeCause::NotRawPort:
            return {"not-raw-port", ids::kCauseNotRawPort};
        case OutcomeCause::Unplugged:
            return {"unplugged", ids::kCauseUnplugged};
        case OutcomeCause::Busy:
            return {"busy", ids::kCauseBusy};
        case OutcomeCause::NoPermission:
            return {"no-permission", ids::kCauseNoPermission};
        case OutcomeCause::NoQueue:
            return {"no-queue", ids::kCauseNoQueue};
        case OutcomeCause::PortFailed:
            return {"port-failed", ids::kCausePortFailed};
        case OutcomeCause::NoDriver:
            return {"no-driver", ids::kCauseNoDriver};
        case OutcomeCause::NoStatusReply:
            return {"no-status-reply", ids::kCauseNoStatusReply};
        case OutcomeCause::OtherModel:
            return {"other-model", ids::kCauseOtherModel};
        case OutcomeCause::FileRefused:
            return {"file-refused", ids::kCauseFileRefused};
        case OutcomeCause::FileUnreadable:
            return {"file-unreadable", ids::kCauseFileUnreadable};
        case OutcomeCause::Cancelled:
            return {"cancelled", ids::kCauseCancelled};
        case OutcomeCause::NotTried:
            return {"not-tried", ids::kCauseNotTried};
        case OutcomeCause::ConnectionLost:
            return {"connection-lost", ids::kCauseConnectionLost};
        case OutcomeCause::TimedOut:
            return {"timed-out", ids::kCauseTimedOut};
        case OutcomeCause::DeadlinePassed:
            return {"deadline-passed", ids::kCauseDeadlinePassed};
        case OutcomeCause::MaxFailures:
            return {"max-failures", ids::kCauseMaxFailures};
    }
    // Reached only by a value that is no enumerator, such as a bad cast; it reads as a port that
    // failed.
    return {"port-failed", ids::kCausePortFailed};
}

}  // namespace

const char* CauseCode(OutcomeCause cause) {
    return WordsOf(cause).code;
}

// Tries the causes from 0 upwards until the code matches exactly: "busy" fails for 0, 1 and 2 and
// is found at 3. An unknown code gives nullopt.
std::optional<OutcomeCause> CauseFromCode(std::string_view code) {
    // The enumerators must stay without gaps and MaxFailures must stay last; a cause added after
    // it would have a code that is never found here.
    for (int i = 0; i <= static_cast<int>(OutcomeCause::MaxFailures); ++i) {
        const auto cause = static_cast<OutcomeCause>(i);
        if (code == WordsOf(cause).code) return cause;
    }
    return std::nullopt;
}

const char* PrinterOutcomeName(PrinterOutcome outcome) {
    switch (outcome) {
        case PrinterOutcome::NoFiles:
            return "no files";
        case PrinterOutcome::Planned:
            return "planned";
        case PrinterOutcome::Delivered:
            return "delivered";
        case PrinterOutcome::NotReached:
            return "not reached";
        case PrinterOutcome::FileRefused:
            return "file refused";
        case PrinterOutcome::Cancelled:
            return "cancelled";
        case PrinterOutcome::NotTried:
            return "not tried";
    }
    return "not tried";
}

std::string DriverResultName(std::int32_t result) {
    const char* name = "unknown";
    switch (result) {
        case TR_OK:
            name = "TR_OK";
            break;
        case TR_ERR_OPEN:
            name = "TR_ERR_OPEN";
            break;
        case TR_ERR_NOT_INIT:
            name = "TR_ERR_NOT_INIT";
            break;
        case TR_ERR_WRITE:
            name = "TR_ERR_WRITE";
            break;
        case TR_ERR_READ:
            name = "TR_ERR_READ";
            break;
        case TR_ERR_TIMEOUT:
            name = "TR_ERR_TIMEOUT";
            break;
        case TR_COUNT_READY:
            name = "TR_COUNT_READY";
            break;
        case TR_ERR_PRINTER:
            name = "TR_ERR_PRINTER";
            break;
        case TR_CANCELLED:
            name = "TR_CANCELLED";
            break;
        default:
            break;
    }
    // The number is added even when the name is known, so a result without a case can still be
    // told apart behind "unknown".
    return std::string(name) + " (" + std::to_string(result) + ")";
}

// Codes without a case of their own become PortFailed, which claims no more than that the port did
// not open.
OutcomeCause OpenFailureCause(int navrelioCause) {
    switch (navrelioCause) {
        case NAVRELIO_CAUSE_NO_QUEUE:
            return OutcomeCause::NoQueue;
        case NAVRELIO_CAUSE_NOT_RAW_PORT:
            return OutcomeCause::NotRawPort;
        case NAVRELIO_CAUSE_REFUSED:
            return OutcomeCause::PortRefused;
        case NAVRELIO_CAUSE_UNPLUGGED:
            return OutcomeCause::Unplugged;
        case NAVRELIO_CAUSE_BUSY:
            return OutcomeCause::Busy;
        case NAVRELIO_CAUSE_NO_PERMISSION:
            return OutcomeCause::NoPermission;
        default:
            return OutcomeCause::PortFailed;
    }
}

// The text is built from the report as it stands, so driverResult must be set before a FileRefused
// and filesStored before a Cancelled. A later change to either does not reach causeText.
void SetOutcome(PrinterReport& report, PrinterOutcome outcome, OutcomeCause cause,
                const std::string& file) {
    report.outcome = outcome;
    // A delivered printer has no cause: the argument is ignored and what an earlier call left in
    // code and text is removed.
    if (outcome == PrinterOutcome::Delivered) {
        report.causeCode.clear();
        report.causeText.clear();
        return;
    }
    const CauseWords words = WordsOf(cause);
    report.causeCode = words.code;
    const std::string format = LoadString(words.textId);
    switch (cause) {
        case OutcomeCause::FileRefused:
            // The report keeps the file as given, while the sentence shows only its name part.
            report.refusedFile = file;
            report.causeText =
                FormatText(format, {GetFileNamePart(file), DriverResultName(report.driverResult)});
            break;
        case OutcomeCause::FileUnreadable:
            report.refusedFile = file;
            report.causeText = FormatText(format, {GetFileNamePart(file)});
            break;
        case OutcomeCause::Cancelled:
            report.causeText = FormatText(format, {std::to_string(report.filesStored)});
            break;
        default:
            report.causeText = format;
            break;
    }
}

// Goes by the outcome alone: a printer still Planned was not come to, and one that already has
// another outcome keeps it and its cause.
void MarkNotTried(JobReport& report) {
    for (PrinterReport& printer : report.printers) {
        if (printer.outcome == PrinterOutcome::Planned) {
            SetOutcome(printer, PrinterOutcome::NotTried, OutcomeCause::NotTried);
        }
    }
}

// Goes by the attempted flag instead of the outcome, so it also replaces the cause of a printer
// already marked not tried. Printers without files are passed over and keep their outcome.
void MarkLeftOut(JobReport& report, OutcomeCause cause) {
    for (PrinterReport& printer : report.printers) {
        if (printer.attempted || printer.files.empty()) continue;
        SetOutcome(printer, PrinterOutcome::NotTried, cause);
    }
}

// The attempted test keeps out printers that MarkLeftOut or MarkNotTried settled without a turn;
// they are undelivered but have not failed themselves.
bool FailedForGood(const PrinterReport& printer) {
    return printer.attempted && Undelivered(printer) &&
           printer.outcome != PrinterOutcome::Cancelled;
}

// A printer still Planned counts as undelivered too, so asking before the run is settled names
// printers that are merely waiting.
bool Undelivered(const PrinterReport& printer) {
    return !printer.files.empty() && printer.outcome != PrinterOutcome::Delivered;
}

// Walks the list in order and lets a later printer overwrite an earlier one. If the first fails
// with JOB_TRANSFER_FAILED and the second delivers, the result stays JOB_TRANSFER_FAILED, since a
// delivery changes nothing.
JobResult ResultOfPrinters(const JobReport& report) {
    bool anyFiles = false;
    JobResult result = JOB_OK;
    for (const PrinterReport& printer : report.printers) {
        if (printer.files.empty()) continue;
        anyFiles = true;
        // Without a turn there is no result to speak of, so a printer left out by --max-failures
        // leaves the earlier failure's result standing.
        if (Undelivered(printer) && printer.attempted) result = printer.result;
        // A printer the deadline kept from its turn: the run was cut short, as by Cancel.
        if (printer.outcome == PrinterOutcome::NotTried &&
            printer.causeCode == CauseCode(OutcomeCause::DeadlinePassed)) {
            result = JOB_CANCELLED;
        }
    }
    if (!anyFiles) return JOB_PRINTER_UNREACHABLE;
    return result;
}

std::vector<std::string> UndeliveredLines(const JobReport& report) {
    std::vector<std::string> lines;
    for (const PrinterReport& printer : report.printers) {
        // The cause text was filled by FormatText, so its names are escaped already.
        if (Undelivered(printer)) {
            // The queue name comes from outside and is escaped here, as it has not passed through
            // FormatText.
            lines.push_back(platform::EscapeOutsideText(printer.queue) + ": " + printer.causeText);
        }
    }
    return lines;
}

// Speaks even when the job had a single printer, unlike ShowUndeliveredPrinters.
void TellUndeliveredPrinters(UserInterface& ui, const JobReport& report) {
    const std::string format = LoadString(ids::kUndeliveredLine);
    for (const PrinterReport& printer : report.printers) {
        if (Undelivered(printer))
            ui.ShowCause(FormatText(format, {printer.queue, printer.causeText}));
    }
}

void ShowUndeliveredPrinters(UserInterface& ui, const JobReport& report) {
    // With one printer the job's own message says all there is to say.
    std::size_t withFiles = 0;
    // Each comparison adds 0 or 1. Printers with files are counted, not failures: one failure
    // among two such printers still gets the message.
    for (const PrinterReport& printer : report.printers) withFiles += !printer.files.empty();
    if (withFiles < 2) return;
    const std::vector<std::string> lines = UndeliveredLines(report);
    if (lines.empty()) return;
    std::string list;
    // The line break goes before every line but the first, so the list neither starts nor ends
    // with an empty line.
    for (const std::string& line : lines) list += (list.empty() ? "" : "\n") + line;
    // The list is made of pieces prepared by UndeliveredLines, so it goes in as composed text and
    // not through FormatText, which would escape it again.
    ui.ShowMessage(FormatComposedText(LoadString(ids::kUndeliveredPrinters), {list}),
                   MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace sendora
