// Turning an archive entry's name into a path that stays below the destination folder.
#pragma once

#include <string>
#include <string_view>

namespace sendora {

// '/' and '\' both separate parts (packages are made on systems that use either); empty, "."
// and ".." parts and a leading drive ("C:") are dropped, so the result never climbs out of
// the destination nor starts at a root. Returns empty text when nothing is left. A trailing
// separator (a folder entry) is kept as a single '/'.
std::string MakeSafeEntryName(std::string_view entryName);

}  // namespace sendora
