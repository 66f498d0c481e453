/*
 * Holds one failure cause per thread: the kind doubles as the sign that something is noted, so
 * later causes are dropped until the next clear.
 */
#include "navrelio/last_error.h"

namespace navrelio {
namespace {

thread_local std::string t_lastError;
thread_local CauseKind t_lastKind = CauseKind::None;

}  // namespace

void ClearLastError() {
    t_lastError.clear();
    t_lastKind = CauseKind::None;
}

void NoteLastError(std::string cause, CauseKind kind) {
    if (t_lastKind != CauseKind::None) return;
    t_lastError = std::move(cause);
    t_lastKind = kind;
}

const char* LastErrorText() {
    return t_lastError.c_str();
}

CauseKind LastErrorKind() {
    return t_lastKind;
}

}  // namespace navrelio
