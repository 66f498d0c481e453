/*
 * Each thread has its own string, so one thread's failure never overwrites or shows up in
 * another's.
 */
#include "navrelio/last_error.h"

namespace navrelio {
namespace {

thread_local std::string t_lastError;

}  // namespace

void ClearLastError() {
    t_lastError.clear();
}

void NoteLastError(std::string cause) {
    if (t_lastError.empty()) t_lastError = std::move(cause);
}

const char* LastErrorText() {
    return t_lastError.c_str();
}

}  // namespace navrelio
