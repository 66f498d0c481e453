// The yardstick of sendora_trn_bench.sh: a process that only loads Tessaly and sends printer
// files, nothing else (no spooler listing, no package, no progress). It loads the library by
// name as the program does, opens the printer, probes it once, then sends each file with
// TRSendFileEx from memory: a file of up to 1 MiB read into uninitialised storage, a larger one
// mapped and read front to back, the cheapest ways to have a file's bytes in memory (reading
// 64 MiB into fresh memory took longer than sending it here).
//
//   tessaly_send PRINTER FILE...     exit status 0 when every file was sent
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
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

constexpr std::size_t kReadAtMost = 1024 * 1024;

// One file's bytes in memory: read, or mapped.
class FileBytes {
  public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
        if (m_mapped != nullptr) ::munmap(m_mapped, m_size);
    }

    bool Load(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        m_size = static_cast<std::size_t>(info.st_size);
        bool ok = true;
        if (m_size > kReadAtMost) {
            void* base = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            ok = base != MAP_FAILED;
            if (ok) {
                ::madvise(base, m_size, MADV_SEQUENTIAL);
                m_mapped = base;
                m_data = static_cast<const std::uint8_t*>(base);
            }
        } else {
            m_read = std::make_unique_for_overwrite<std::uint8_t[]>(m_size);
            std::size_t done = 0;
            while (done < m_size) {
                const ssize_t got = ::read(fd, m_read.get() + done, m_size - done);
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            ok = done == m_size;
            m_data = m_read.get();
        }
        ::close(fd);
        return ok;
    }

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

  private:
    std::unique_ptr<std::uint8_t[]> m_read;
    void* m_mapped = nullptr;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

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
        FileBytes file;
        if (!file.Load(argv[i]) || file.Size() < 64 || file.Data()[1] > file.Size()) return 5;
        const std::uint8_t* bytes = file.Data();
        const std::uint32_t headerLength = bytes[1];
        const auto dataLength = static_cast<std::uint32_t>(file.Size() - headerLength);
        if (sendFileEx(bytes, headerLength, bytes + headerLength, &dataLength, &reply,
                       1200000, nullptr) != TR_OK) {
            return 6;
        }
    }
    return 0;
}
