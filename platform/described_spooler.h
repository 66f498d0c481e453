// The described spooler: a spooler whose queues and drivers are listed in one JSON file,
// <root>/spooler.json (format in the design notes). It is the embedded default back end and
// the test fixture.
//
// The file is read again whenever it changed (another inode, size or time: a rewrite of any
// kind), and otherwise parsed once, so it may be rewritten at any time; a missing file
// is a spooler with no queues and no drivers. A file that is not valid JSON, or whose fields
// have the wrong type or range, makes every call fail with Malformed (-1 for the number-
// returning calls); LastErrorText() then names the file and the fault, e.g.
// "/r/spooler.json: queues[1].attributes: expected an unsigned 32-bit integer". SetPrinter
// rewrites the file atomically (temporary file, then rename), keeping everything else in it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/spooler.h"

namespace platform {

// A described spooler reading <root>/spooler.json; with no root, the system root of the
// moment (SystemRoot()) at each call. GetPrinterDriverDirectory gives <root>/drivers.
std::unique_ptr<Spooler> OpenDescribedSpooler(std::optional<std::filesystem::path> root = {});

}  // namespace platform
