// The yardstick of sendora_trn_bench.sh: a process that only loads Tessaly and sends printer
// files, nothing else (no spooler listing, no package, no progress). It loads the library by
// name as the program does, opens the printer, probes it once, then sends each file with
// TRSendFileEx, reading each file into memory first.
//
//   tessaly_send PRINTER FILE...     exit status 0 when every file was sent
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tessaly/tessaly.h"

namespace {

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(::dlsym(library, name));
}

bool ReadWhole(const char* path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return false;
    size = static_cast<std::size_t>(info.st_size);
    bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == size;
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
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        if (!ReadWhole(argv[i], bytes, size) || size < 64 || bytes[1] > size) return 5;
        const std::uint32_t headerLength = bytes[1];
        const auto dataLength = static_cast<std::uint32_t>(size - headerLength);
        if (sendFileEx(bytes.get(), headerLength, bytes.get() + headerLength, &dataLength, &reply,
                       1200000, nullptr) != TR_OK) {
            return 6;
        }
    }
    return 0;
}
