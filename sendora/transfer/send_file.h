// A printer file of a send list, opened once per job: its header is read when the job looks
// at it, and the same open file later gives its data to every printer that gets it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sendora/printfile/vx3_file.h"

namespace sendora {

struct SendFile {
    std::string path;
    // The opened file; null when the job did not keep it open (the sender then opens it).
    std::shared_ptr<const CVx3File> file;
};

// Opens each path (unusable files included: the sender refuses them in their turn).
std::vector<SendFile> OpenSendFiles(const std::vector<std::string>& paths);

// The file to send: the kept one, else `opened` after opening the path into it.
const CVx3File& OpenedFile(const SendFile& sendFile, std::unique_ptr<CVx3File>& opened);

}  // namespace sendora
