// Why the last port operation of the calling thread failed, in words: what NavrelioLastError
// hands to callers, while the six operations keep their plain non-zero/0 results.
#ifndef NAVRELIO_LAST_ERROR_H
#define NAVRELIO_LAST_ERROR_H

#include <string>

namespace navrelio {

// The kind of cause, as NavrelioLastErrorCode gives it (NAVRELIO_CAUSE_*).
enum class CauseKind : int {
    None = 0,
    NoQueue = 1,
    NotRawPort = 2,
    Refused = 3,
    Unplugged = 4,
    Busy = 5,
    NoPermission = 6,
    Other = 7,
};

void ClearLastError();
// Keeps the first cause noted since the last clear: the deepest layer knows best.
void NoteLastError(std::string cause, CauseKind kind = CauseKind::Other);
// "" when nothing was noted. Valid until the thread's next port operation.
const char* LastErrorText();
// CauseKind::None when nothing was noted.
CauseKind LastErrorKind();

}  // namespace navrelio

#endif
