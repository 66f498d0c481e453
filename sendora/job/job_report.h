// What a package transfer did, printer by printer and file by file: the ground of the
// unattended run's exit status, of --plan and of --json.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sendora/common/job_result.h"

namespace sendora {

enum class FileOutcome {
    NotAttempted,  // the run never came to it
    Sent,          // the printer acknowledged all of it
    Refused,       // the printer or the program refused it, or the driver failed on it
    Cancelled,     // Cancel (or a signal) broke it off
};

struct FileReport {
    std::string path;
    std::uint8_t kind = 0;
    std::uint32_t size = 0;  // data bytes its header announces
    FileOutcome outcome = FileOutcome::NotAttempted;
};

// How a printer of the job came out.
enum class PrinterOutcome {
    NoFiles,      // no printer file is for its model: nothing to do
    Planned,      // it has files and the run has not come to it (every printer of a plan)
    Delivered,    // it received every one of its files
    NotReached,   // its port did not open, or its status probe failed: nothing was sent
    FileRefused,  // one of its files was refused, or could not be read; see refusedFile
    Cancelled,    // Cancel or a signal stopped it; filesStored say how far it came
    NotTried,     // the job stopped at an earlier printer (a failure or Cancel) before its turn
};

// One attempt at a printer: once for a printer served once, more when it was retried.
struct AttemptReport {
    std::string start;  // UTC, "2027-01-03T19:30:01.123Z"
    std::string end;
    std::string causeCode;  // why it did not deliver (as PrinterReport's); "" when it did
    std::string causeText;
    std::size_t filesAcknowledged = 0;  // files it stored, after those of earlier attempts
};

struct PrinterReport {
    std::string queue;
    std::string port;
    std::uint32_t productId = 0;
    std::vector<FileReport> files;  // its send list, in sending order
    bool attempted = false;         // connected and run
    JobResult result = JOB_OK;      // the run's result, when attempted
    std::uint64_t bytesSent = 0;    // data bytes of the files it received whole
    double seconds = 0;             // connection, mode change, run and restart

    PrinterOutcome outcome = PrinterOutcome::NoFiles;
    std::string causeCode;                // stable, for scripts ("port-refused"); "" when delivered
    std::string causeText;                // the same in the person's language
    std::size_t filesStored = 0;          // the first filesStored files of `files` were stored
    std::string refusedFile;              // FileRefused: the file's path
    std::int32_t driverResult = 0;        // FileRefused: the driver's result for it (0: none)
    std::vector<AttemptReport> attempts;  // in order; empty when it was not attempted

    // It had files and received every one of them.
    bool Delivered() const { return attempted && result == JOB_OK && !files.empty(); }
};

struct JobReport {
    std::vector<PrinterReport> printers;         // every usable printer, in printer-list order
    std::vector<std::string> unmatchedFiles;     // printer files that no usable printer takes
    std::vector<std::uint16_t> unmatchedModels;  // their distinct model ids, ascending
};

// The unattended run's exit status for a job that ended with `result`:
//  - 2 when it was cancelled;
//  - 6 (delivered to some printers but not all) when at least one printer received all its
//    files and at least one printer that had files did not, whatever the last printer's
//    result (its message is shown as it always is);
//  - 7 when printers had files and none received them, unless every one of them failed its
//    status probe: that stays 1, no usable printer;
//  - otherwise the result itself (0, 1, 3, 4, 5).
// Exit status 6 is not JOB_DECLINED: an unattended run never asks, so it never declines.
int UnattendedExitStatus(JobResult result, const JobReport& report);

}  // namespace sendora
