/*
 * Builds a trace line in a stack buffer and hands it to standard error in one write, if the switch
 * read at the first call is on.
 */
#include "platform/debug_trace.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

bool DebugTraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("SENDORA_DEBUG");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

void DebugTrace(const char* format, ...) {
    if (!DebugTraceEnabled()) {
        return;
    }
    char line[1024];
    static constexpr char kPrefix[] = "sendora: debug: ";
    std::size_t used = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, used);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the untruncated length. The prefix takes 16 bytes, leaving 1,007 for
        // text and NUL, so a 2,000-byte message counts as 1,006 and the newline still fits.
        used += static_cast<std::size_t>(n) < sizeof line - used - 1 ? static_cast<std::size_t>(n)
                                                                     : sizeof line - used - 2;
    }
    line[used++] = '\n';
    const ssize_t ignored = ::write(STDERR_FILENO, line, used);
    (void)ignored;
}

}  // namespace platform
