// The user's own CUPS options file (~/.cups/lpoptions), where every CUPS client keeps a
// user's defaults for a queue: "Dest NAME option=value ..." (or "Default NAME ..." for the
// user's default queue). The CUPS back end reads the media and orientation a user chose from
// it and writes the paper repair's choice into it; nothing here needs root or touches a file
// outside the user's home folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform {

// $HOME/.cups/lpoptions (HOME from the password database when unset).
std::filesystem::path UserLpoptionsPath();

// The options the file gives the queue `queue` as CUPS reads them (lpoptions_text.h): by
// ASCII-lowercased name, from every line of the queue (its name compared without regard to
// ASCII case; instances "NAME/INSTANCE" are other destinations). A missing, unreadable or
// oversized file gives none.
std::map<std::string, std::string> ReadUserQueueOptions(const std::filesystem::path& file,
                                                        std::string_view queue);

// Sets `options` for `queue` in the file, changing only the bytes of those options and keeping
// every other byte (SetLpoptionsInText), creating the file (and its folder, mode 0700) when
// needed; the file is replaced atomically and keeps its mode. A symbolic link is written
// through to its target when that is a regular file of the effective user's, and refused
// otherwise. False with *error set when it cannot be read or written, or when the change
// would alter how CUPS reads any other option.
bool WriteUserQueueOptions(const std::filesystem::path& file, std::string_view queue,
                           const std::map<std::string, std::string>& options, std::string* error);

}  // namespace platform
