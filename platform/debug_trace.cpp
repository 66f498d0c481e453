#include "platform/debug_trace.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace platform {

bool DebugTraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("SENDORA_DEBUG");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

namespace {

constexpr char kPrefix[] = "sendora: debug: ";
constexpr std::size_t kLineBytes = 1024;

// The prefix, the formatted text (cut to fit) and a newline; returns the length.
std::size_t FormatLine(char (&line)[kLineBytes], const char* format, va_list args) {
    std::size_t used = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, used);
    const int n = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    if (n > 0) {
        used += static_cast<std::size_t>(n) < sizeof line - used - 1 ? static_cast<std::size_t>(n)
                                                                     : sizeof line - used - 2;
    }
    line[used++] = '\n';
    return used;
}

// Writes the line unless `once` and this process wrote the same line before.
void Trace(bool once, const char* format, va_list args) {
    char line[kLineBytes];
    const std::size_t used = FormatLine(line, format, args);
    if (once) {
        static std::mutex mutex;
        static std::unordered_set<std::string> written;
        const std::lock_guard lock(mutex);
        if (!written.emplace(line, used).second) return;
    }
    const ssize_t ignored = ::write(STDERR_FILENO, line, used);
    (void)ignored;
}

}  // namespace

void DebugTrace(const char* format, ...) {
    if (!DebugTraceEnabled()) return;
    va_list args;
    va_start(args, format);
    Trace(false, format, args);
    va_end(args);
}

void DebugTraceOnce(const char* format, ...) {
    if (!DebugTraceEnabled()) return;
    va_list args;
    va_start(args, format);
    Trace(true, format, args);
    va_end(args);
}

}  // namespace platform
