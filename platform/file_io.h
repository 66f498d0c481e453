// Whole-file reads with a size limit, and atomic replacement of a file. Used by the
// registry store and the described spooler, whose files are small and must never be left
// half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

enum class ReadFileResult { Ok, Missing, TooLarge, IoError };

// Reads the whole file into `content`. Missing when it does not exist; TooLarge beyond
// maxBytes. *error receives a text naming the file on failure.
ReadFileResult ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes,
                             std::string& content, std::string* error);

// Replaces `path` with `content`: writes a temporary file beside it, flushes it to disk and
// renames it over the old one, so readers see the old or the new file, never a mix. Missing
// folders are created. A new file gets `newFileMode`; an existing file keeps its mode.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         mode_t newFileMode, std::string* error);

}  // namespace platform
