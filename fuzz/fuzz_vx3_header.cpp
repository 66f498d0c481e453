// The printer-file header: any bytes as a printer file.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "sendora/printfile/vx3_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryFile input(data, size);
    if (!input.Valid()) return 0;
    sendora::CVx3File file(input.Path());
    if (!file.IsUsable()) return 0;
    const auto& header = file.Header();
    const std::size_t headerLength = header.headerLength();
    if (headerLength < 64 || headerLength > 128) std::abort();
    // A file that claims to hold its data must hold it.
    const auto announced = static_cast<std::int32_t>(header.dataLength());
    if (announced >= 1 && file.HoldsAnnouncedData() &&
        headerLength + static_cast<std::uint64_t>(announced) > size) {
        std::abort();
    }
    std::uint8_t buffer[256];
    if (file.Seek(headerLength)) (void)file.Read(buffer);
    return 0;
}
