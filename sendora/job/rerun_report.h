// --only-failed REPORT: the JSON report of an earlier run of the same package says which
// printers did not receive which files; this run sends only those.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "sendora/job/transfer_plan.h"

namespace sendora {

struct RerunReport {
    std::string packageSha256;  // the package the report was made for, lower-case hex
    // Each printer that did not receive all its files, with the names of those it did not
    // acknowledge. A printer not named here gets nothing.
    std::map<std::string, std::set<std::string>> missingFiles;
};

// Reads a report written by --json. Nothing, with the reason in *problem, when the file
// cannot be read, is not such a report, or records no package digest.
std::optional<RerunReport> ReadRerunReport(const std::string& path, std::string* problem);

// Keeps in each printer's send list only the files the report says it is missing.
void KeepOnlyMissing(const RerunReport& report, TransferPlan& plan);

// The SHA-256 of a file as lower-case hex; "" when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace sendora
