#include "sendora/job/report_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "sendora/common/path_functions.h"

namespace sendora {

namespace {

std::string Hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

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
    using nlohmann::json;
    json printers = json::array();
    for (const PrinterReport& p : d.report.printers) {
        json files = json::array();
        for (const FileReport& f : p.files) {
            files.push_back({{"name", GetFileNamePart(f.path)},
                             {"kind", f.kind},
                             {"size", f.size},
                             {"outcome", FileOutcomeName(f.outcome)}});
        }
        json printer = {{"queue", p.queue},         {"port", p.port},
                        {"productId", p.productId}, {"productIdHex", Hex4(p.productId)},
                        {"files", files},           {"attempted", p.attempted},
                        {"bytes", p.bytesSent},     {"seconds", p.seconds}};
        printer["result"] = p.attempted ? json(static_cast<int>(p.result)) : json(nullptr);
        printers.push_back(std::move(printer));
    }
    json unmatched = json::array();
    for (const std::string& path : d.report.unmatchedFiles) {
        unmatched.push_back(GetFileNamePart(path));
    }
    json document = {{"package", d.package},
                     {"mode", d.plan ? "plan" : "transfer"},
                     {"printers", printers},
                     {"unmatchedFiles", unmatched},
                     {"result", static_cast<int>(d.result)},
                     {"resultName", ResultName(d.result)},
                     {"exitStatus", d.exitStatus}};
    if (d.plan) {
        json leftOut = json::array();
        for (const LeftOutQueue& q : d.leftOut) {
            leftOut.push_back({{"queue", q.queue}, {"reason", q.reason}});
        }
        document["leftOut"] = leftOut;
    }
    // Names come from the package and the spooler: never let bad UTF-8 end the run.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string FormatPlanText(const ReportDocument& d) {
    std::string out = "Package: " + d.package + "\n";
    for (const PrinterReport& p : d.report.printers) {
        out += "Printer \"" + p.queue + "\" (port " + (p.port.empty() ? "?" : p.port) +
               ", product id " + Hex4(p.productId) + "): ";
        if (p.files.empty()) {
            out += "no files\n";
            continue;
        }
        out += std::to_string(p.files.size()) + (p.files.size() == 1 ? " file\n" : " files\n");
        int number = 1;
        for (const FileReport& f : p.files) {
            out += "  " + std::to_string(number++) + ". " + GetFileNamePart(f.path) + "  kind " +
                   std::to_string(f.kind) + ", " + std::to_string(f.size) + " bytes\n";
        }
    }
    if (d.report.printers.empty()) out += "No usable printer.\n";
    if (!d.report.unmatchedFiles.empty()) {
        out += "Files no usable printer takes:\n";
        for (const std::string& path : d.report.unmatchedFiles) {
            out += "  " + GetFileNamePart(path) + "\n";
        }
    }
    if (!d.leftOut.empty()) {
        out += "Queues left out:\n";
        for (const LeftOutQueue& q : d.leftOut) out += "  \"" + q.queue + "\": " + q.reason + "\n";
    }
    return out;
}

}  // namespace sendora
