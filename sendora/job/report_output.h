// What --plan and --json print on standard output. The JSON document's fields are described
// in docs/transfer-json.md.
#pragma once

#include <string>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/job/job_report.h"
#include "sendora/job/left_out_queues.h"
#include "sendora/package/package_members.h"
#include "sendora/signature/signature_check.h"

namespace sendora {

struct ReportDocument {
    std::string package;
    std::string packageSha256;  // lower-case hex; "" when the package could not be read
    bool plan = false;          // a --plan: nothing was sent
    JobReport report;
    // The queues not served and why: a --plan's, or a transfer's that no printer took.
    std::vector<LeftOutQueue> leftOut;
    std::string packageCause;  // why the package could not be used (3, 4), as the console says
    // --plan only: the package's members that are not printer files, with the reason.
    std::vector<PackageMember> unusedMembers;
    SignatureVerdict signature;                     // what the job found of the package's signature
    std::vector<std::string> ignoredRegistryFiles;  // --plan only: "FILE: why"
    JobResult result = JOB_OK;
    int exitStatus = 0;
};

// One JSON document, ending in a newline.
std::string FormatReportJson(const ReportDocument& document);

// The plan as text for a person: every usable printer with the files it would receive in
// sending order, the files no printer takes, and the queues left out with their reasons.
std::string FormatPlanText(const ReportDocument& document);

// "sent", "refused", "not attempted" or "cancelled".
const char* FileOutcomeName(FileOutcome outcome);

}  // namespace sendora
