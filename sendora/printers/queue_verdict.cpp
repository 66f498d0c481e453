/*
 * Turns a queue's verdict into either a fixed code or a message loaded from the string table on
 * each call. Both switches cover the same verdicts, so a new one needs a case in each or it drops
 * to the return after the switch. The port test is separate: it compares text and opens nothing.
 */
#include "sendora/printers/queue_verdict.h"

#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"

namespace sendora {

const char* QueueVerdictCode(QueueVerdict verdict) {
    switch (verdict) {
        case QueueVerdict::Kept:
            return "kept";
        case QueueVerdict::Hidden:
            return "hidden";
        case QueueVerdict::Offline:
            return "offline";
        case QueueVerdict::ExcludedName:
            return "excluded-name";
        case QueueVerdict::CannotOpen:
            return "cannot-open";
        case QueueVerdict::DriverNotRegistered:
            return "driver-not-registered";
        case QueueVerdict::NotListed:
            return "not-listed";
        case QueueVerdict::MonitorHoldsPort:
            return "language-monitor";
        case QueueVerdict::NotRawPort:
            return "not-raw-port";
    }
    return "unknown";
}

std::string QueueVerdictText(QueueVerdict verdict, const platform::PrinterInfo& queue) {
    switch (verdict) {
        case QueueVerdict::Kept:
            return {};
        case QueueVerdict::Hidden:
            return LoadString(ids::kQueueHidden);
        case QueueVerdict::Offline:
            return LoadString(ids::kQueueOffline);
        case QueueVerdict::ExcludedName:
            return LoadString(ids::kQueueExcludedName);
        case QueueVerdict::CannotOpen:
            return LoadString(ids::kQueueCannotOpen);
        case QueueVerdict::DriverNotRegistered:
            // The name comes from the caller's queue record, not from the driver record the
            // classification reads.
            return FormatText(LoadString(ids::kQueueDriverNotRegistered), {queue.driverName});
        case QueueVerdict::NotListed:
            return LoadString(ids::kQueueNotListed);
        case QueueVerdict::MonitorHoldsPort:
            return LoadString(ids::kQueueMonitorHoldsPort);
        case QueueVerdict::NotRawPort:
            return FormatText(LoadString(ids::kQueueNotRawPort), {queue.portName});
    }
    // A value outside the enumeration gives the same empty text as Kept.
    return {};
}

bool IsRawPort(std::string_view port) {
    for (const std::string_view scheme : {"socket://", "usb://", "usblp:", "unix:", "file://"}) {
        if (port.starts_with(scheme)) return true;
    }
    return false;
}

}  // namespace sendora
