// bench_minimal_peer --listen 127.0.0.1:0 --port-file FILE --window N [--store FILE]
// Serves sends on a free loopback port (written to the port file) until it is ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "minimal_peer.h"

int main(int argc, char** argv) {
    std::string portFile;
    unsigned long window = 0;
    std::optional<std::filesystem::path> store;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--port-file") {
            portFile = argv[i + 1];
        } else if (arg == "--window") {
            window = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (arg == "--store") {
            store = argv[i + 1];
        } else if (arg != "--listen") {  // always a free loopback port
            window = 0;
            break;
        }
    }
    if (portFile.empty() || window == 0 || window > 0xFFFFFFFFul) {
        std::fprintf(stderr,
                     "usage: bench_minimal_peer --listen 127.0.0.1:0 --port-file FILE "
                     "--window N [--store FILE]\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("bench_minimal_peer");
        return 1;
    }
    // Written whole under another name, then renamed: the launcher never reads half of it.
    const std::string temporary = portFile + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << ntohs(address.sin_port) << '\n';
        if (!out.flush()) return 1;
    }
    std::error_code code;
    std::filesystem::rename(temporary, portFile, code);
    if (code) return 1;
    bench::ServeMinimalPeer(fd, static_cast<std::uint32_t>(window), store);
}
