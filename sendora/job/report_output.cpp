#include "sendora/job/report_output.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/outside_text.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/printer_outcome.h"

namespace sendora {

namespace {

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

std::string FormatReportJson(const ReportDocument& d) {
    // The library keeps members in the byte order of their names, the order the document has
    // always had; readers may compare reports as text.
    using nlohmann::json;
    json printers = json::array();
    for (const PrinterReport& p : d.report.printers) {
        json acknowledged = json::array();
        json files = json::array();
        for (const FileReport& f : p.files) {
            const std::string name = GetFileNamePart(f.path);
            if (f.outcome == FileOutcome::Sent) acknowledged.push_back(name);
            files.push_back({{"kind", f.kind},
                             {"name", name},
                             {"outcome", FileOutcomeName(f.outcome)},
                             {"size", f.size}});
        }
        json attempts = json::array();
        for (const AttemptReport& a : p.attempts) {
            attempts.push_back({{"acknowledged", a.filesAcknowledged},
                                {"cause", a.causeCode},
                                {"causeText", a.causeText},
                                {"end", a.end},
                                {"start", a.start}});
        }
        printers.push_back({{"acknowledged", std::move(acknowledged)},
                            {"attempted", p.attempted},
                            {"attempts", std::move(attempts)},
                            {"bytes", p.bytesSent},
                            {"cause", p.causeCode},
                            {"causeText", p.causeText},
                            {"files", std::move(files)},
                            {"outcome", PrinterOutcomeName(p.outcome)},
                            {"port", p.port},
                            {"productId", p.productId},
                            {"productIdHex", Hex4(p.productId)},
                            {"queue", p.queue},
                            {"result", p.attempted ? json(static_cast<int>(p.result)) : json()},
                            {"seconds", p.seconds}});
    }
    json unmatched = json::array();
    for (const std::string& path : d.report.unmatchedFiles) {
        unmatched.push_back(GetFileNamePart(path));
    }
    json document = {{"exitStatus", d.exitStatus},
                     {"mode", d.plan ? "plan" : "transfer"},
                     {"package", d.package},
                     {"printers", std::move(printers)},
                     {"result", static_cast<int>(d.result)},
                     {"resultName", ResultName(d.result)},
                     {"signature",
                      {{"cause", d.signature.cause},
                       {"keyId", d.signature.keyId},
                       {"required", d.signature.required},
                       {"state", SignatureStateName(d.signature.state)},
                       {"trustedComment", d.signature.trustedComment}}},
                     {"unmatchedFiles", std::move(unmatched)}};
    if (d.plan || !d.leftOut.empty()) {
        json leftOut = json::array();
        for (const LeftOutQueue& q : d.leftOut) {
            leftOut.push_back(
                {{"code", QueueVerdictCode(q.verdict)}, {"queue", q.queue}, {"reason", q.reason}});
        }
        document["leftOut"] = std::move(leftOut);
    }
    if (!d.packageSha256.empty()) document["packageSha256"] = d.packageSha256;
    if (!d.packageCause.empty()) document["packageCause"] = d.packageCause;
    if (d.plan) {
        json unused = json::array();
        for (const PackageMember& m : d.unusedMembers) {
            unused.push_back(
                {{"detail", m.reason}, {"name", m.name}, {"reason", MemberUseName(m.use)}});
        }
        document["unusedMembers"] = std::move(unused);
    }
    // Names come from the package, the spooler and the printers: bad UTF-8 is replaced, and
    // DEL and the C1 controls are escaped so that nothing reaches a reader's terminal raw.
    return platform::EscapeJsonControls(
               document.dump(2, ' ', false, json::error_handler_t::replace)) +
           "\n";
}

std::string FormatPlanText(const ReportDocument& d) {
    // Names and texts come from the package, its signature, the spooler and the registry.
    const auto shown = [](std::string_view text) { return platform::EscapeOutsideText(text); };
    std::string out = "Package: " + shown(d.package) + "\n";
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
        if (p.files.empty()) {
            out += "no files\n";
            continue;
        }
        out += std::to_string(p.files.size()) + (p.files.size() == 1 ? " file\n" : " files\n");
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
