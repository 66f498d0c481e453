// The yardstick of sendora_trn_bench.sh: a process that only loads Tessaly and sends printer
// files, nothing else (no spooler listing, no package, no progress). It loads the library by
// name as the program does, opens the printer, probes it once, then sends each file with
// TRSendFileEx from memory, had the program's way (FileData: a file of up to 1 MiB read into
// uninitialised storage, a larger one mapped; reading 64 MiB into fresh memory took longer
// than sending it here).
//
//   tessaly_send PRINTER FILE...     exit status 0 when every file was sent
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "sendora/transfer/file_data.h"
#include "tessaly/tessaly.h"

namespace {

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(::dlsym(library, name));
}

// The whole file, as the program has a printer file's data in memory.
std::optional<sendora::FileData> LoadFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    std::optional<sendora::FileData> file =
        fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0
            ? sendora::FileData::Load(fd, 0, static_cast<std::size_t>(info.st_size))
            : std::nullopt;
    if (fd >= 0) ::close(fd);  // a mapping stays valid without its descriptor
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessaly_send PRINTER FILE...\n");
        return 2;
    }
    void* library = ::dlopen("libtessaly.so", RTLD_NOW);
    if (library == nullptr) return 3;
    const auto initPrinter = Bind<decltype(&TRInitPrinter)>(library, "TRInitPrinter");
    const auto cmdInit = Bind<decltype(&TRCmdInit)>(library, "TRCmdInit");
    const auto getStatus = Bind<decltype(&TRGetStatus)>(library, "TRGetStatus");
    const auto sendFileEx = Bind<decltype(&TRSendFileEx)>(library, "TRSendFileEx");
    if (!initPrinter || !cmdInit || !getStatus || !sendFileEx) return 3;

    std::uint8_t portInfo[10] = {};
    StatusReply reply{};
    if (initPrinter(argv[1], portInfo) != TR_OK || cmdInit(1000) != TR_OK ||
        getStatus(&reply, 1000) != TR_OK) {
        return 4;
    }
    for (int i = 2; i < argc; ++i) {
        const std::optional<sendora::FileData> file = LoadFile(argv[i]);
        if (!file || file->Size() < 64 || file->Data()[1] > file->Size()) return 5;
        const std::uint8_t* bytes = file->Data();
        const std::uint32_t headerLength = bytes[1];
        const auto dataLength = static_cast<std::uint32_t>(file->Size() - headerLength);
        if (sendFileEx(bytes, headerLength, bytes + headerLength, &dataLength, &reply, 1200000,
                       nullptr) != TR_OK) {
            return 6;
        }
    }
    return 0;
}
