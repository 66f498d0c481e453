// The two members of the transfer dialog that the job reads and writes. The dialogs (and the
// unattended start, which uses a dialog object it never shows) hold one and pass it to
// TransferPackage.
#pragma once

#include <string>

#include "sendora/job/retry_policy.h"
#include "sendora/signature/signature_check.h"

namespace sendora {

struct RerunReport;

struct PackageJobState {
    // The path TransferPackage was last given, set before any check; message 10003 names its
    // file part.
    std::string m_strPackagePath;
    // True only for the unattended start: the success message is then not shown.
    bool m_bUnattended = false;
    // Printers served at once (--parallel); 0 or 1: one after another, as specified.
    unsigned m_nParallel = 0;
    // --retry, --retry-wait and --deadline; by default each printer is served once.
    RetryPolicy m_retry;
    // --max-failures: once this many printers failed for good, no other is started; 0: no bound.
    unsigned m_nMaxFailures = 0;
    // --only-failed: the earlier run's report (borrowed); null sends every printer its files.
    const RerunReport* m_onlyFailed = nullptr;
    // Why the job ended with JOB_PACKAGE_NOT_FOUND or JOB_UNPACK_FAILED, naming the package
    // (or the folder) and the cause, for the console line before the message; empty otherwise.
    std::string m_strCause;
    // What the last job found of the package's signature (for the report and --plan).
    SignatureVerdict m_signature;
};

}  // namespace sendora
