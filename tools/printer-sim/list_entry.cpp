/*
 * Turns a stored file into its list entry by copying the header fields a host needs and computing
 * the sizes afresh.
 */
#include "list_entry.h"

#include <algorithm>

#include "wire.h"

namespace printersim {

void AppendListEntry(const StoredFile& file, size_t entryLength, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    // The zero fill supplies the unused bytes and the padding. The span is taken afterwards, since
    // resizing may move the buffer.
    out.resize(at + entryLength, 0);
    const std::span<uint8_t> entry(out.data() + at, entryLength);
    const std::span<const uint8_t> header(file.header);
    entry[0] = file.slot;
    entry[1] = static_cast<uint8_t>(entryLength);
    WriteLe16(entry, 2, ReadLe16(header, 2));
    entry[5] = static_cast<uint8_t>(header.size());
    entry[7] = header[7];
    // A 64-byte header with 1000 data bytes gives 1064 here.
    WriteLe32(entry, 8, static_cast<uint32_t>(header.size() + file.dataLength));
    WriteLe32(entry, 16, static_cast<uint32_t>(file.dataLength));
    std::copy(header.begin() + 20, header.begin() + kFixedHeaderLength, entry.begin() + 20);
    if (entryLength > kFixedHeaderLength && header.size() > kFixedHeaderLength) {
        const size_t extension =
            std::min(header.size() - kFixedHeaderLength, entryLength - kFixedHeaderLength);
        std::copy_n(header.begin() + kFixedHeaderLength, extension,
                    entry.begin() + kFixedHeaderLength);
    }
}

}  // namespace printersim
