/*
 * Opens the files of a send list once for the whole job, or one on demand into storage the caller
 * owns.
 */
#include "sendora/transfer/send_file.h"

namespace sendora {

std::vector<SendFile> OpenSendFiles(const std::vector<std::string>& paths) {
    std::vector<SendFile> files;
    files.reserve(paths.size());
    for (const std::string& path : paths) {
        files.push_back({path, std::make_shared<const CVx3File>(path)});
    }
    return files;
}

// The reference is good only while `sendFile` keeps its file or `opened` is not reset.
const CVx3File& OpenedFile(const SendFile& sendFile, std::unique_ptr<CVx3File>& opened) {
    if (sendFile.file) return *sendFile.file;
    opened = std::make_unique<CVx3File>(sendFile.path);
    return *opened;
}

}  // namespace sendora
