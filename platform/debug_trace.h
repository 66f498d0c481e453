// The debug trace: with SENDORA_DEBUG=1 in the environment, what the program looked at and why
// it kept or left it out goes to standard error, one line per event, prefixed "sendora: debug: ".
// Without it nothing is written. Safe to call from any thread; a line is written with one
// write(2) so lines of two threads never interleave.
#pragma once

namespace platform {

// True when SENDORA_DEBUG is set to a value other than "" or "0" (read once per process).
bool DebugTraceEnabled();

// printf-style; does nothing unless the trace is enabled. Control characters and bytes that
// are not UTF-8 are written escaped (EscapeOutsideText); lines longer than 1 KiB are cut.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, but a line already written by this process is not written again: what is looked
// at again and again (every listing of the queues) is traced once, and again only when what
// is said of it changes.
void DebugTraceOnce(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
