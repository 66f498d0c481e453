// Choosing and ordering the printer files for one printer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sendora/printfile/vx3_file.h"

namespace sendora {

// What the job needs of a printer file's header, read once per job, and the file itself,
// kept open so that it is opened once however many printers get it.
struct PrinterFileInfo {
    std::string path;
    std::shared_ptr<const CVx3File> file;  // null beyond FilesKeptOpen()
    std::uint16_t modelId = 0;
    std::uint8_t kind = 0;
    std::uint32_t dataLength = 0;
};

// The headers of the files of `files` (in unpack order) whose extension is "vx3" (any case),
// in that order. A file that cannot be used (not readable, header length outside 64..128) is
// left out. The first FilesKeptOpen() usable files stay open; later ones are opened again
// when sent, so a package of thousands of files cannot run out of descriptors.
inline constexpr std::size_t kMaxFilesKeptOpen = 256;
// kMaxFilesKeptOpen, or fewer where the open-file limit leaves less room: 64 descriptors stay
// free for the printers' connections, the libraries and the unpacking.
std::size_t FilesKeptOpen();
std::vector<PrinterFileInfo> ReadPrinterFiles(const std::vector<std::string>& files);

// The files whose header names the model `productId`: files of kind 3 at the head, in the
// reverse of their order in `files`, the others behind them in their order. A printer without
// a product id, or with one that does not fit 16 bits, gets nothing.
std::vector<PrinterFileInfo> BuildSendList(const std::vector<PrinterFileInfo>& files,
                                           std::optional<std::uint32_t> productId);

// The same from the unpacked paths: the paths of the send list.
std::vector<std::string> BuildSendList(const std::vector<std::string>& files,
                                       std::optional<std::uint32_t> productId);

}  // namespace sendora
