#include "platform/debug_trace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/outside_text.h"
#include "platform/process_configuration.h"
#include "platform/utf8.h"

namespace platform {

bool DebugTraceEnabled() {
    return Configuration().debug;
}

namespace {

constexpr char kPrefix[] = "sendora: debug: ";
constexpr std::size_t kLineBytes = 1024;

// The prefix, the formatted text with its control characters escaped (cut to fit) and a
// newline: what is traced is mostly outside text (queue names, file names, spooler answers).
std::string FormatLine(const char* format, va_list args) {
    char text[kLineBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    const std::size_t length = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text - 1);
    std::string line = kPrefix;
    line += EscapeOutsideText(std::string_view(text, length));
    line.resize(Utf8Prefix(line, kLineBytes - 1).size());
    line += '\n';
    return line;
}

// Writes the line unless `once` and this process wrote the same line before.
void Trace(bool once, const char* format, va_list args) {
    const std::string line = FormatLine(format, args);
    if (once) {
        static std::mutex mutex;
        static std::unordered_set<std::string> written;
        const std::lock_guard lock(mutex);
        if (!written.insert(line).second) return;
    }
    const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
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
