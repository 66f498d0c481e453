/*
 * Reads the headers of the unpacked printer files once and picks from them, by model, the ordered
 * list for one printer.
 */
#include "sendora/job/send_list.h"

#include <deque>

#include "sendora/package/file_names.h"
#include "sendora/package/vx3_file.h"

namespace sendora {

std::vector<PrinterFileInfo> ReadPrinterFiles(const std::vector<std::string>& files) {
    std::vector<PrinterFileInfo> infos;
    for (const std::string& path : files) {
        if (!HasExtension(path, "vx3")) continue;
        auto file = std::make_shared<const CVx3File>(path);
        if (!file->IsUsable()) continue;
        const tagLmTrFileHeader& header = file->Header();
        // infos.size() counts the usable files already taken, not the paths tried. From the 257th
        // on null is stored, and the only hold on the file ends with this pass of the loop.
        infos.push_back({path, infos.size() < kMaxFilesKeptOpen ? file : nullptr, header.modelId(),
                         header.fileKind(), header.dataLength()});
    }
    return infos;
}

std::vector<PrinterFileInfo> BuildSendList(const std::vector<PrinterFileInfo>& files,
                                           std::optional<std::uint32_t> productId) {
    std::deque<PrinterFileInfo> list;
    if (!productId.has_value()) return {};
    for (const PrinterFileInfo& file : files) {
        // Compared in 32 bits: narrowing the product id would let 0x10005 match model 0x0005.
        if (std::uint32_t{file.modelId} != *productId) continue;
        if (file.kind == kFileKindFirst) {
            // Each goes in front of the one before: files A (kind 1), B (3), C (2), D (3) come out
            // as D, B, A, C.
            list.push_front(file);
        } else {
            list.push_back(file);
        }
    }
    return {list.begin(), list.end()};
}

std::vector<std::string> BuildSendList(const std::vector<std::string>& files,
                                       std::optional<std::uint32_t> productId) {
    std::vector<std::string> paths;
    for (const PrinterFileInfo& file : BuildSendList(ReadPrinterFiles(files), productId)) {
        paths.push_back(file.path);
    }
    return paths;
}

}  // namespace sendora
