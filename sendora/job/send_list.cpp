#include "sendora/job/send_list.h"

#include <deque>

#include "sendora/package/file_names.h"
#include "sendora/package/vx3_file.h"

namespace sendora {

std::vector<std::string> BuildSendList(const std::vector<std::string>& files,
                                       std::optional<std::uint32_t> productId) {
    std::deque<std::string> list;
    if (!productId.has_value()) return {};
    for (const std::string& path : files) {
        if (!HasExtension(path, "vx3")) continue;
        CVx3File file(path);
        if (!file.IsUsable()) continue;
        const tagLmTrFileHeader& header = file.Header();
        if (std::uint32_t{header.modelId()} != *productId) continue;
        if (header.fileKind() == kFileKindFirst) {
            list.push_front(path);
        } else {
            list.push_back(path);
        }
    }
    return {list.begin(), list.end()};
}

}  // namespace sendora
