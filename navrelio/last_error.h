// Why the last port operation of the calling thread failed, in words: what NavrelioLastError
// hands to callers, while the six operations keep their plain non-zero/0 results.
#ifndef NAVRELIO_LAST_ERROR_H
#define NAVRELIO_LAST_ERROR_H

#include <string>

namespace navrelio {

void ClearLastError();
// Keeps the first cause noted since the last clear: the deepest layer knows best.
void NoteLastError(std::string cause);
// "" when nothing was noted. Valid until the thread's next port operation.
const char* LastErrorText();

}  // namespace navrelio

#endif
