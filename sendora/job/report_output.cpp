/*
 * Renders one finished ReportDocument in two forms: JSON for programs and plain text for a person
 * reading a plan. Both formatters only read the document and return a string, so they can be
 * called in either order. FormatReportJson builds a tree of values and serialises it at the end,
 * with control characters escaped over the whole output. FormatPlanText appends line by line and
 * escapes outside text piece by piece through its `shown` helper. The JSON is also input:
 * ReadRerunReport takes it back, so the member names and words it looks for must stay in step.
 */
#include "sendora/job/report_output.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/outside_text.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/printer_outcome.h"

namespace sendora {

namespace {

// The names are spelled as the enumerators are, so a reader can match on them. A value outside the
// listed ones yields "unknown" instead of a null pointer, which the JSON library could not turn
// into a string.
const char* ResultName(JobResult result) {
    switch (result) {
        case JOB_OK:
            return "JOB_OK";
        case JOB_PRINTER_UNREACHABLE:
            return "JOB_PRINTER_UNREACHABLE";
        case JOB_CANCELLED:
            return "JOB_CANCELLED";
        case JOB_PACKAGE_NOT_FOUND:
            return "JOB_PACKAGE_NOT_FOUND";
        case JOB_UNPACK_FAILED:
            return "JOB_UNPACK_FAILED";
        case JOB_NOT_A_PACKAGE:
            return "JOB_NOT_A_PACKAGE";
        case JOB_DECLINED:
            return "JOB_DECLINED";
        case JOB_TRANSFER_FAILED:
            return "JOB_TRANSFER_FAILED";
        case JOB_SIGNATURE_REFUSED:
            return "JOB_SIGNATURE_REFUSED";
    }
    return "unknown";
}

}  // namespace

// ReadRerunReport compares these words: a file whose outcome is not exactly "sent" counts as
// missing and is sent again. NotAttempted leaves the switch and shares the final return with any
// value the enum does not list.
const char* FileOutcomeName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Sent:
            return "sent";
        case FileOutcome::Refused:
            return "refused";
        case FileOutcome::Cancelled:
            return "cancelled";
        case FileOutcome::NotAttempted:
            break;
    }
    return "not attempted";
}

// Works in two stages: the printers array is filled first, then moved into the document beside the
// package, signature and result members. Some members are present only under a condition, so a
// reader has to allow for their absence.
std::string FormatReportJson(const ReportDocument& d) {
    // The library keeps members in the byte order of their names, the order the document has
    // always had; readers may compare reports as text. Members are set one by one: a braced
    // list would build a two-element array for each of them first.
    using nlohmann::json;
    json printers = json::array();
    for (const PrinterReport& p : d.report.printers) {
        json& printer = printers.emplace_back(json::object());
        // This reference and `files` below stay good while more members are added to `printer`,
        // because the library's default object is a std::map, whose elements do not move on
        // insertion. An object type that keeps its members in a vector would leave them dangling.
        json& acknowledged = printer["acknowledged"] = json::array();
        json& files = printer["files"] = json::array();
        for (const FileReport& f : p.files) {
            std::string name = GetFileNamePart(f.path);
            // The name is copied here before it is moved into the file's own object below; the
            // other way round, an emptied string could land in the list.
            if (f.outcome == FileOutcome::Sent) acknowledged.push_back(name);
            json& file = files.emplace_back(json::object());
            file["kind"] = f.kind;
            file["name"] = std::move(name);
            file["outcome"] = FileOutcomeName(f.outcome);
            file["size"] = f.size;
        }
        json& attempts = printer["attempts"] = json::array();
        for (const AttemptReport& a : p.attempts) {
            json& attempt = attempts.emplace_back(json::object());
            attempt["acknowledged"] = a.filesAcknowledged;
            attempt["cause"] = a.causeCode;
            attempt["causeText"] = a.causeText;
            attempt["end"] = a.end;
            attempt["start"] = a.start;
        }
        // Set after the loops, yet the place in the output does not change: the members are sorted
        // by name, not by the order of assignment.
        printer["attempted"] = p.attempted;
        printer["bytes"] = p.bytesSent;
        printer["cause"] = p.causeCode;
        printer["causeText"] = p.causeText;
        printer["outcome"] = PrinterOutcomeName(p.outcome);
        printer["port"] = p.port;
        printer["productId"] = p.productId;
        printer["productIdHex"] = Hex4(p.productId);
        printer["queue"] = p.queue;
        // Null for a printer that was never attempted, so that the result field's default number
        // is not read as an actual result.
        printer["result"] = p.attempted ? json(static_cast<int>(p.result)) : json();
        printer["seconds"] = p.seconds;
    }
    json document = json::object();
    document["exitStatus"] = d.exitStatus;
    document["mode"] = d.plan ? "plan" : "transfer";
    document["package"] = d.package;
    document["printers"] = std::move(printers);
    document["result"] = static_cast<int>(d.result);
    document["resultName"] = ResultName(d.result);
    json& signature = document["signature"] = json::object();
    signature["cause"] = d.signature.cause;
    signature["keyId"] = d.signature.keyId;
    signature["required"] = d.signature.required;
    signature["state"] = SignatureStateName(d.signature.state);
    signature["trustedComment"] = d.signature.trustedComment;
    json& unmatched = document["unmatchedFiles"] = json::array();
    for (const std::string& path : d.report.unmatchedFiles) {
        unmatched.push_back(GetFileNamePart(path));
    }
    // A plan carries this list even when it is empty, so "none left out" is stated outright. A
    // transfer has the member only when there is something in it.
    if (d.plan || !d.leftOut.empty()) {
        json& leftOut = document["leftOut"] = json::array();
        for (const LeftOutQueue& q : d.leftOut) {
            json& queue = leftOut.emplace_back(json::object());
            queue["code"] = QueueVerdictCode(q.verdict);
            queue["queue"] = q.queue;
            queue["reason"] = q.reason;
        }
    }
    // Left out when empty, not written as "". ReadRerunReport refuses a report without this
    // member, so a run whose package could not be read cannot serve as the base of a later one.
    if (!d.packageSha256.empty()) document["packageSha256"] = d.packageSha256;
    if (!d.packageCause.empty()) document["packageCause"] = d.packageCause;
    // Written for a plan only, and then even as an empty array, as with `leftOut`.
    if (d.plan) {
        json& unused = document["unusedMembers"] = json::array();
        for (const PackageMember& m : d.unusedMembers) {
            json& member = unused.emplace_back(json::object());
            member["detail"] = m.reason;
            member["name"] = m.name;
            member["reason"] = MemberUseName(m.use);
        }
    }
    // Names come from the package, the spooler and the printers: bad UTF-8 is replaced, and
    // DEL and the C1 controls are escaped so that nothing reaches a reader's terminal raw.
    return platform::EscapeJsonControls(
               document.dump(2, ' ', false, json::error_handler_t::replace)) +
           "\n";
}

// The package line, the signature and the printers come first, then sections that appear only when
// they have entries. A document with no printers still says so in a line of its own, so the text
// does not simply stop after the signature.
std::string FormatPlanText(const ReportDocument& d) {
    // Names and texts come from the package, its signature, the spooler and the registry.
    const auto shown = [](std::string_view text) { return platform::EscapeOutsideText(text); };
    std::string out = "Package: " + shown(d.package) + "\n";
    // NotChecked prints nothing, which keeps the text from suggesting a finding where no check
    // took place. States without a case of their own fall to the default and read as refused with
    // their cause, so a newly added state is shown as a refusal until it gets a case here.
    switch (d.signature.state) {
        case SignatureState::Good:
            out += "Signature: good, key " + shown(d.signature.keyId) +
                   "\n  Trusted comment: " + shown(d.signature.trustedComment) + "\n";
            break;
        case SignatureState::NotChecked:
            break;
        case SignatureState::Unsigned:
            out += "Signature: none\n";
            break;
        case SignatureState::Unverified:
            out += "Signature: by key " + shown(d.signature.keyId) +
                   ", not checked (no trusted key)\n";
            break;
        default:
            out += "Signature: refused: " + shown(d.signature.cause) + "\n";
            break;
    }
    for (const PrinterReport& p : d.report.printers) {
        out += "Printer \"" + shown(p.queue) + "\" (port " +
               (p.port.empty() ? "?" : shown(p.port)) + ", product id " + Hex4(p.productId) + "): ";
        // Ends the printer's line here and skips the numbered list; the line begun above has no
        // newline yet.
        if (p.files.empty()) {
            out += "no files\n";
            continue;
        }
        out += std::to_string(p.files.size()) + (p.files.size() == 1 ? " file\n" : " files\n");
        // Numbering starts again at 1 for each printer, as it counts the place in that printer's
        // own list.
        int number = 1;
        for (const FileReport& f : p.files) {
            out += "  " + std::to_string(number++) + ". " + shown(GetFileNamePart(f.path)) +
                   "  kind " + std::to_string(f.kind) + ", " + std::to_string(f.size) + " bytes\n";
        }
    }
    if (d.report.printers.empty()) out += "No usable printer.\n";
    if (!d.report.unmatchedFiles.empty()) {
        out += "Files no usable printer takes:\n";
        for (const std::string& path : d.report.unmatchedFiles) {
            out += "  " + shown(GetFileNamePart(path)) + "\n";
        }
    }
    if (!d.unusedMembers.empty()) {
        out += "Members not used:\n";
        for (const PackageMember& m : d.unusedMembers) {
            out += "  " + shown(m.name) + ": " + shown(m.reason) + "\n";
        }
    }
    if (!d.leftOut.empty()) {
        out += "Queues left out:\n";
        for (const LeftOutQueue& q : d.leftOut) out += "  " + LeftOutLine(q) + "\n";
    }
    if (!d.ignoredRegistryFiles.empty()) {
        out += "Registry files left out:\n";
        for (const std::string& why : d.ignoredRegistryFiles) out += "  " + shown(why) + "\n";
    }
    return out;
}

}  // namespace sendora
