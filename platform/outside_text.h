// Text from outside (queue names, spooler and CUPS messages, package member names, registry
// values, file names) as it may reach a person. Raw control characters would let such a text
// move the cursor, clear the screen, retitle the terminal or forge lines of output, so they are
// never passed on: every place that shows outside text (console, dialogs, the plan, the JSON
// report, the debug trace) goes through one of these two functions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// For the console and the dialogs: C0 controls (U+0000..U+001F) and DEL become "\xNN", C1
// controls (U+0080..U+009F) "\u00NN", and each byte that is not part of well-formed UTF-8
// "\xNN" (so "\x.." always stands for one byte, "\u...." for one character). Everything else
// is kept, backslashes included: paths and registry keys stay readable.
std::string EscapeOutsideText(std::string_view text);

// For JSON: the text as a quoted JSON string, in the JSON library's own form (its escapes for
// quotes, backslashes and C0 controls; bytes that are not UTF-8 replaced by U+FFFD), with DEL
// and the C1 controls written as \u escapes too, which JSON allows but does not require.
std::string JsonQuoted(std::string_view text);

// A JSON text the library printed (raw UTF-8, bad bytes replaced) with DEL and the C1
// controls in its strings written as \u escapes, as JsonQuoted writes them: a whole document
// printed at once meets the same rule as its strings quoted one by one.
std::string EscapeJsonControls(std::string_view printed);

}  // namespace platform
