// The six C operations of the port interface, over the process's one PortSession.
#include "navrelio/navrelio.h"

#include <cstring>
#include <string>
#include <string_view>

#include "navrelio/last_error.h"
#include "navrelio/port_resolver.h"
#include "navrelio/port_session.h"

namespace {

// Printer names are kept to 259 characters everywhere; anything longer names no queue.
constexpr size_t kMaxPrinterName = 259;

// Looks at 260 bytes at most, however long the name is: 259 passes, 260 fails, and so does null.
// An empty name passes, which is why NavrelioOpen tests for it separately.
bool NameFits(const char* name) {
    return name != nullptr && ::strnlen(name, kMaxPrinterName + 1) <= kMaxPrinterName;
}

}  // namespace

extern "C" {

int NavrelioOpen(const char* printerName, void* /*passThrough*/) {
    // NoteLastError keeps the first cause since the last clear, so without this an earlier failure
    // would hide the cause of this one.
    navrelio::ClearLastError();
    if (!NameFits(printerName) || printerName[0] == '\0') {
        navrelio::NoteLastError("no printer name, or one longer than 259 bytes");
        return 0;
    }
    if (navrelio::PortSession::Instance().Open(printerName)) return 1;
    // Takes effect only when no deeper layer noted a cause during this open.
    navrelio::NoteLastError(std::string("the port of \"") + printerName + "\" cannot be reached");
    return 0;
}

const char* NavrelioLastError(void) {
    return navrelio::LastErrorText();
}

int NavrelioLastErrorCode(void) {
    return static_cast<int>(navrelio::LastErrorKind());
}

int NavrelioUseListedPort(const char* printerName, const char* portName) {
    if (!NameFits(printerName) || (portName != nullptr && !NameFits(portName))) {
        // An empty port name makes ListQueuePort forget the earlier entry and store nothing, so a
        // rejected call leaves no listing behind.
        navrelio::ListQueuePort({}, {});
        return 0;
    }
    navrelio::ListQueuePort(printerName, portName != nullptr ? portName : "");
    return 1;
}

int NavrelioClose(void) {
    navrelio::PortSession::Instance().Close();
    return 1;
}

int NavrelioWrite(const void* buffer, uint32_t length, uint32_t* written, uint32_t timeoutMs) {
    // Stays 0 when a null buffer with a non-zero length skips the session call, so *written is set
    // on that failure too.
    uint32_t count = 0;
    const bool ok = (buffer != nullptr || length == 0) &&
                    navrelio::PortSession::Instance().Write(static_cast<const uint8_t*>(buffer),
                                                            length, &count, timeoutMs);
    if (written != nullptr) *written = count;
    // With 10 of 12 bytes written the result is 0 and *written is 10.
    return ok && count == length ? 1 : 0;
}

int NavrelioRead(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs) {
    uint32_t count = 0;
    const bool ok = (buffer != nullptr || length == 0) &&
                    navrelio::PortSession::Instance().Read(static_cast<uint8_t*>(buffer), length,
                                                           &count, timeoutMs);
    // Handed over before the result is judged, so a caller whose read fell short learns how much
    // of its buffer was filled.
    if (read != nullptr) *read = count;
    return ok && count == length ? 1 : 0;
}

int NavrelioReset(void) {
    return navrelio::PortSession::Instance().Reset() ? 1 : 0;
}

int NavrelioBeginTransfer(const char* printerName, uint32_t /*reserved*/, uint32_t timeoutMs) {
    if (!NameFits(printerName)) return 0;
    return navrelio::PortSession::Instance().BeginTransfer(printerName, timeoutMs) ? 1 : 0;
}

int NavrelioEndTransfer(void) {
    return navrelio::PortSession::Instance().EndTransfer() ? 1 : 0;
}
}
