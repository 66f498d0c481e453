// A quick reading of spooler.json for the common, well-formed case.
#pragma once
#include <string_view>

#include "platform/spooler_description.h"

namespace platform::detail {

// Reads `text` into `description` without building a JSON tree, but only when the file is
// plain: every object holds only fields the description knows, each once, with the right
// type and within every limit and check of the full reading. Anything else (a fault, an
// unknown or repeated field) answers false and leaves `description` untouched; the caller
// then reads it the full way, which gives the same result for a plain file and the error
// texts for a faulty one.
bool ReadPlainSpoolerDescription(std::string_view text, SpoolerDescription& description);

}  // namespace platform::detail
