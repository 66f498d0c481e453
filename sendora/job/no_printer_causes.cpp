/*
 * Gathers the lines that explain why nothing could be sent, from the broadest cause to the
 * narrowest: the system root, the queues left out, the spooler itself, then the package's files.
 * ExplainNoUsablePrinter asks its helpers in that order, and a helper that returns empty text adds
 * no line. The spooler is listed again only when there is no left-out queue to name and no report
 * with a printer in it.
 */
#include "sendora/job/no_printer_causes.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/spooler.h"
#include "platform/system_root.h"
#include "sendora/common/format_text.h"
#include "sendora/job/left_out_queues.h"
#include "sendora/resources/string_table.h"

namespace sendora {

namespace {

// The set keeps the models distinct and ascending, so two printers of one model are named once.
std::string JoinModels(const std::set<std::uint32_t>& models) {
    std::string text;
    for (const std::uint32_t model : models) {
        if (!text.empty()) text += ", ";
        text += Hex4(model);
    }
    return text;
}

// Without its system root no driver is registered and no described queue exists: said first,
// as it explains every line after it.
std::string SystemRootProblem() {
    const std::filesystem::path root = platform::SystemRoot();
    std::error_code error;
    // With the error code passed, a root that cannot be examined counts as missing instead of
    // throwing.
    if (std::filesystem::is_directory(root, error)) return {};
    return FormatText(LoadString(ids::kSystemRootMissing), {root.string()});
}

// Why the spooler gave no queue to name: its description missing, the spooler itself, or
// none there. Empty when the spooler's own cause is `saidBefore`.
std::string CauseWithoutQueues(std::string_view saidBefore) {
    // Looked at before the spooler is asked, so a missing description is named as such and not as
    // a general spooler failure.
    if (platform::ChosenSpoolerBackEnd() == platform::SpoolerBackEnd::Described) {
        const std::filesystem::path file = platform::SpoolerFilePath();
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            return FormatText(LoadString(ids::kNoSpoolerFile), {file.string()});
        }
    }
    platform::Spooler& spooler = platform::DefaultSpooler();
    std::vector<platform::PrinterInfo> queues;
    const std::uint32_t flags = platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS;
    if (spooler.EnumPrinters(flags, "", 2, queues) != platform::SpoolerResult::Ok) {
        const std::string cause = spooler.LastErrorText();
        if (!saidBefore.empty() && cause == saidBefore) return {};
        return FormatText(LoadString(ids::kSpoolerFailed), {cause});
    }
    return queues.empty() ? LoadString(ids::kNoQueue) : std::string();
}

}  // namespace

// Also true when the report lists no printer at all.
bool NoPrinterHadFiles(const JobReport& report) {
    for (const PrinterReport& printer : report.printers) {
        if (!printer.files.empty()) return false;
    }
    return true;
}

std::vector<std::string> ExplainNoUsablePrinter(const std::vector<LeftOutQueue>& leftOut,
                                                const JobReport* report,
                                                std::string_view saidBefore) {
    std::set<std::uint32_t> printerModels;
    if (report != nullptr) {
        for (const PrinterReport& printer : report->printers)
            printerModels.insert(printer.productId);
    }
    // True when the report lists a usable printer, whether or not that printer received anything.
    const bool served = report != nullptr && !report->printers.empty();
    std::vector<std::string> lines;
    if (std::string problem = SystemRootProblem(); !problem.empty()) {
        lines.push_back(std::move(problem));
    }
    for (const LeftOutQueue& queue : leftOut) lines.push_back(LeftOutLine(queue));
    if (!served && leftOut.empty()) {
        if (std::string cause = CauseWithoutQueues(saidBefore); !cause.empty()) {
            lines.push_back(std::move(cause));
        }
    }
    if (report == nullptr) return lines;
    // No unmatched file means no printer file at all only while NoPrinterHadFiles holds: files
    // that did find a printer are not listed here either.
    if (report->unmatchedFiles.empty()) {
        lines.push_back(LoadString(ids::kNoPrinterFiles));
    } else if (served) {
        // Reached only with a usable printer; without one there is no model to compare, and
        // unmatched files add no line.
        const std::set<std::uint32_t> fileModels(report->unmatchedModels.begin(),
                                                 report->unmatchedModels.end());
        lines.push_back(FormatText(LoadString(ids::kNoFileMatches),
                                   {JoinModels(fileModels), JoinModels(printerModels)}));
    }
    return lines;
}

}  // namespace sendora
