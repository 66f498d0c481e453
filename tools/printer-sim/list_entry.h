// The file-list entry a simulated printer gives for a stored file.
//
//   0      slot number (what a delete or a receive names)
//   1      entry length: 64 in a list of 64-byte entries, 128 in one of 128-byte entries
//   2..3   model id (from the stored header)
//   4      0
//   5      length of the stored header
//   6      0
//   7      file kind (from the stored header)
//   8..11  size a receive gives: the stored header and data together
//   12..15 0
//   16..19 number of data bytes stored
//   20..63 header bytes 20..63 as stored
//   64..127 (128-byte entries) the stored header's extension, zero-padded
//
// An entry handed back unchanged is a valid delete entry and a valid receive request header.
#ifndef PRINTER_SIM_LIST_ENTRY_H
#define PRINTER_SIM_LIST_ENTRY_H

#include <cstdint>
#include <vector>

#include "file_store.h"

namespace printersim {

void AppendListEntry(const StoredFile& file, size_t entryLength, std::vector<uint8_t>& out);

}  // namespace printersim

#endif
