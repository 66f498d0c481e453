/*
 * Loads a printer file from disk and splits it into header and data, using the lengths the file
 * itself states. ReadPrinterFile makes its checks in an order that lets each rely on the earlier
 * ones, and PrinterFileErrorText words the outcome for the user.
 */
#include "printer_file.h"

#include <fstream>
#include <iterator>

namespace tessalycli {

PrinterFileError ReadPrinterFile(const std::string& path, PrinterFile* file) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return PrinterFileError::CannotRead;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) return PrinterFileError::CannotRead;
    // Guarantees that the fixed header offsets read below, up to 19, exist.
    if (bytes.size() < 64) return PrinterFileError::TooShort;
    const size_t headerLength = bytes[1];
    if (headerLength < 64 || headerLength > 128) return PrinterFileError::BadHeaderLength;
    // The data length is a signed count on the sending side: 0 or "negative" sends nothing.
    const int32_t dataLength = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[16]) | (static_cast<uint32_t>(bytes[17]) << 8) |
        (static_cast<uint32_t>(bytes[18]) << 16) | (static_cast<uint32_t>(bytes[19]) << 24));
    if (dataLength < 1) return PrinterFileError::NoData;
    // A header of 64 and data of 1000 need at least 1064 bytes. Extra bytes at the end are
    // accepted but not copied into data.
    if (bytes.size() < headerLength + static_cast<size_t>(dataLength)) {
        return PrinterFileError::Truncated;
    }
    file->header.assign(bytes.begin(), bytes.begin() + static_cast<long>(headerLength));
    file->data.assign(bytes.begin() + static_cast<long>(headerLength),
                      bytes.begin() + static_cast<long>(headerLength) + dataLength);
    file->modelId = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    file->fileKind = bytes[7];
    return PrinterFileError::None;
}

// Each text continues a sentence that begins with the path, as Send prints it. The return after
// the switch covers values outside the enumerators.
std::string PrinterFileErrorText(PrinterFileError error) {
    switch (error) {
        case PrinterFileError::None:
            return "no error";
        case PrinterFileError::CannotRead:
            return "cannot be read";
        case PrinterFileError::TooShort:
            return "is shorter than a printer-file header (64 bytes)";
        case PrinterFileError::BadHeaderLength:
            return "has a header length outside 64..128";
        case PrinterFileError::NoData:
            return "announces no data";
        case PrinterFileError::Truncated:
            return "is shorter than its header announces";
    }
    return "is not a printer file";
}

}  // namespace tessalycli
