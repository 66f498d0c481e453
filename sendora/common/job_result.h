// The outcome of a package transfer, and of every step of it: a transfer run, the worker
// and the job all answer in these terms.
#pragma once

namespace sendora {

enum JobResult : int {
    JOB_OK = 0,                   // the last printer that had files received them all
    JOB_PRINTER_UNREACHABLE = 1,  // no usable printer, no file for any, or the probe failed
    JOB_CANCELLED = 2,            // the person pressed Cancel
    JOB_PACKAGE_NOT_FOUND = 3,    // the path is empty or names nothing
    JOB_UNPACK_FAILED = 4,        // the package could not be unpacked (or no temporary folder)
    JOB_NOT_A_PACKAGE = 5,        // the extension is not vpk
    JOB_DECLINED = 6,             // the person did not answer Yes to the confirmation
    JOB_TRANSFER_FAILED = 7,      // a run ended with a failure, or a file could not be sent
    // The package's signature is missing or not trusted where one is required, or does not
    // match: refused before anything was unpacked. Its value is its exit status.
    JOB_SIGNATURE_REFUSED = 12,
};

}  // namespace sendora
