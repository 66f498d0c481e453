// The program started as one printer's worker (see sendora/supervision/worker_process.h): reads
// what to serve from the job, serves that printer, and hands back its report as the final record.
// Its messages and progress go to the job as records; the job is the one that shows them.
#pragma once

namespace sendora {

class PrinterConnection;

// The worker's whole life; returns its exit status: 0 when the final record was written
// (whatever the printer's outcome, which the record carries), 64 when no request came.
int RunPrinterWorker(PrinterConnection& connection);

}  // namespace sendora
