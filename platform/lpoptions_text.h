// The text of an lpoptions file as CUPS reads it, and changes to it that keep every byte the
// change does not need. Pure functions over text, so they are tested and fuzzed without files.
//
// How CUPS reads the file: each line is a configuration line (a '#' not escaped by a
// backslash starts a comment, "\#" is a '#', nothing after a NUL byte counts); a line whose
// keyword is "Dest" or "Default" (any case) names a destination ("NAME" or "NAME/INSTANCE",
// any case) and gives its options in the syntax of cupsParseOptions. Every line of one
// destination adds to its options, a later value replacing an earlier one, and option names
// count without regard to case.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// Options by ASCII-lowercased name.
using LpOptions = std::map<std::string, std::string>;

// Every destination's options, by ASCII-lowercased destination name ("ls820", "ls820/copy").
std::map<std::string, LpOptions> ParseLpoptionsText(std::string_view text);

// Sets `options` (lowercase names) for destination `queue` in `text`. The value of an option
// the file already gives is replaced where CUPS takes it from (its last occurrence, its name
// kept as the user wrote it); another is put first among the destination's options, where no
// value the user wrote can swallow it; a destination without a line gets one at the end.
// The result is read back as CUPS would: when any other option of any destination would
// read differently, `text` is left as it was and false returned with *error set.
bool SetLpoptionsInText(std::string& text, std::string_view queue, const LpOptions& options,
                        std::string* error);

}  // namespace platform
