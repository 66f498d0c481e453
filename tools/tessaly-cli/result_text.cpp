/*
 * Maps driver result codes to phrases that Fail prints after the printer and the failed step.
 */
#include "result_text.h"

#include "tessaly/tessaly.h"

namespace tessalycli {

// Returns string literals, which stay valid for the whole run and must not be freed.
const char* ResultText(int32_t result) {
    switch (result) {
        case TR_OK:
            return "done";
        case TR_ERR_OPEN:
            return "the printer's port could not be opened (unknown printer, unknown port, or "
                   "the printer cannot be reached)";
        case TR_ERR_NOT_INIT:
            return "no printer is open";
        case TR_ERR_WRITE:
            return "writing to the printer failed (or it gave no complete reply)";
        case TR_ERR_READ:
            return "the printer's reply was missing or incomplete";
        case TR_ERR_TIMEOUT:
            return "the printer did not finish in time";
        // Success for the count request in ReadList, so that step does not print it.
        case TR_COUNT_READY:
            return "the file count is ready";
        case TR_ERR_PRINTER:
            return "the printer refused the request";
        case TR_CANCELLED:
            return "cancelled";
        default:
            return "unknown result";
    }
}

}  // namespace tessalycli
