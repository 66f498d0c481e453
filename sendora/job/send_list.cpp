#include "sendora/job/send_list.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <system_error>
#include <thread>

#include "sendora/package/file_names.h"
#include "sendora/printfile/vx3_file.h"

namespace sendora {

namespace {

// Below this many files a second thread costs more than it saves.
constexpr std::size_t kTwoReadersFrom = 64;

// Opens the files and reads their headers, on two threads when there are many: opening is
// mostly system calls, and the plan is made while the other processor has nothing to do.
std::vector<std::shared_ptr<const CVx3File>> OpenFiles(
    const std::vector<const std::string*>& paths) {
    std::vector<std::shared_ptr<const CVx3File>> opened(paths.size());
    const auto open = [&paths, &opened](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            opened[i] = std::make_shared<const CVx3File>(*paths[i]);
        }
    };
    const std::size_t half = paths.size() / 2;
    std::thread second;
    if (paths.size() >= kTwoReadersFrom && std::thread::hardware_concurrency() >= 2) {
        try {
            second = std::thread(open, half, paths.size());
        } catch (const std::system_error&) {
            // One thread opens them all.
        }
    }
    open(0, second.joinable() ? half : paths.size());
    if (second.joinable()) second.join();
    return opened;
}

}  // namespace

std::size_t FilesKeptOpen() {
    constexpr rlim_t kFree = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxFilesKeptOpen;
    }
    // Well below the limit, a quarter of it; each file beyond is opened when it is due.
    const rlim_t room = limit.rlim_cur > 2 * kFree ? limit.rlim_cur - kFree : limit.rlim_cur / 4;
    return std::min<std::size_t>(kMaxFilesKeptOpen, static_cast<std::size_t>(room));
}

std::vector<PrinterFileInfo> ReadPrinterFiles(const std::vector<std::string>& files) {
    std::vector<const std::string*> candidates;
    for (const std::string& path : files) {
        if (HasExtension(path, "vx3")) candidates.push_back(&path);
    }
    // As many as may stay open are opened ahead; any further ones one at a time, so no more
    // than that are ever open at once.
    const std::size_t keptOpen = FilesKeptOpen();
    const std::size_t ahead = std::min(candidates.size(), keptOpen);
    std::vector<std::shared_ptr<const CVx3File>> opened =
        OpenFiles({candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(ahead)});
    std::vector<PrinterFileInfo> infos;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::shared_ptr<const CVx3File> file =
            i < ahead ? std::move(opened[i]) : std::make_shared<const CVx3File>(*candidates[i]);
        if (!file->IsUsable()) continue;
        const tagLmTrFileHeader& header = file->Header();
        infos.push_back({*candidates[i], infos.size() < keptOpen ? file : nullptr, header.modelId(),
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
