// A printer file read from disk and checked before any byte of it goes to a printer.
#ifndef TESSALY_CLI_PRINTER_FILE_H
#define TESSALY_CLI_PRINTER_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessalycli {

struct PrinterFile {
    std::vector<uint8_t> header;  // headerLength bytes, 64..128
    std::vector<uint8_t> data;    // dataLength bytes
    uint16_t modelId = 0;
    uint8_t fileKind = 0;
};

enum class PrinterFileError { None, CannotRead, TooShort, BadHeaderLength, NoData, Truncated };

// Reads the file at path. On failure returns the reason and leaves *file unspecified.
PrinterFileError ReadPrinterFile(const std::string& path, PrinterFile* file);

std::string PrinterFileErrorText(PrinterFileError error);

}  // namespace tessalycli

#endif
