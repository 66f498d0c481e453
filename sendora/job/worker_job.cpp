/*
 * Serves one printer from its planned report: the queue name is looked up in this process's
 * printer list, the report's files become a send list in the same order, and the retrying run
 * fills in the report.
 */
#include "sendora/job/worker_job.h"

#include <mutex>
#include <vector>

#include "sendora/common/driver_lock.h"
#include "sendora/job/retry_printer.h"
#include "sendora/job/serve_printer.h"
#include "sendora/transfer/printer_connection.h"

namespace sendora {

JobResult ServeReportedPrinter(PrinterConnection& connection, UserInterface& ui,
                               PrinterReport& report, const RetryPolicy& retry,
                               const platform::ListedQueue* listed) {
    std::vector<platform::ListedQueue> queues;
    if (listed != nullptr) queues.push_back(*listed);
    // Lives until the function returns, so the lookup and every retry below run inside it; without
    // `listed` it holds no queue.
    const platform::ListedQueuesScope fromTheListing(std::move(queues));
    CLMPrinter* printer = nullptr;
    {
        // The lock covers only the lookup and is released before the printer is served.
        std::lock_guard lock(g_driverLock);
        printer = connection.Printers().FindOrAdd(report.queue);
    }
    if (printer == nullptr) {
        report.attempted = true;
        report.result = JOB_PRINTER_UNREACHABLE;
        RecordFiles(report, JOB_PRINTER_UNREACHABLE, 0);
        return JOB_PRINTER_UNREACHABLE;
    }
    // The files are opened when due: the job's open files stay the job's.
    std::vector<SendFile> sendList;
    sendList.reserve(report.files.size());
    for (const FileReport& file : report.files) sendList.push_back({file.path, nullptr});
    return ServePrinterWithRetry(connection, ui, *printer, sendList, report, retry);
}

}  // namespace sendora
