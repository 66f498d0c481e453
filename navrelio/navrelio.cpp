// The six C operations of the port interface.
#include "navrelio.h"

extern "C" {

int NavrelioOpen(const char* /*printerName*/, void* /*passThrough*/) { return 0; }

int NavrelioWrite(const void* /*buffer*/, uint32_t /*length*/, uint32_t* written,
                  uint32_t /*timeoutMs*/) {
    if (written != nullptr) *written = 0;
    return 0;
}

int NavrelioRead(void* /*buffer*/, uint32_t /*length*/, uint32_t* read, uint32_t /*timeoutMs*/) {
    if (read != nullptr) *read = 0;
    return 0;
}

int NavrelioReset(void) { return 0; }

int NavrelioBeginTransfer(const char* /*printerName*/, uint32_t /*reserved*/,
                          uint32_t /*timeoutMs*/) {
    return 0;
}

int NavrelioEndTransfer(void) { return 0; }
}
