// The CUPS back end against a server whose answer is the fuzzer's bytes: the whole HTTP reply
// when the input begins with "HTTP/", else the IPP answer inside a well-formed reply. The
// spooler reads it through its own exchange, turns it into queues, papers and default
// DEVMODEs, and answers for each queue as the printers code asks. A served answer may be
// refused, never crash or hang the reader (libFuzzer's time-out catches a hang).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cups_budget.h"
#include "platform/cups_spooler.h"
#include "platform/spooler.h"

namespace {

// A server on a Unix socket that answers every request with the current reply, then closes.
class FakeCupsServer {
  public:
    FakeCupsServer() {
        m_folder =
            std::filesystem::temp_directory_path() / ("fuzz-cups-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder / "home");
        m_path = (m_folder / "cups.sock").string();
        ::unlink(m_path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0) {
            std::abort();
        }
        std::thread([this] { Serve(); }).detach();
    }

    const std::string& Path() const { return m_path; }
    std::filesystem::path Home() const { return m_folder / "home"; }

    void SetReply(std::string reply) {
        const std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }

  private:
    // Waits up to `ms` for bytes; false at the end of the stream or a silent peer.
    static bool ReadSome(int fd, std::string& into, int ms = 1000) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, ms) <= 0) return false;
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    void Serve() {
        while (true) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The whole request first: its headers, then as many bytes as they announce.
            std::string request;
            std::size_t end = std::string::npos;
            while ((end = request.find("\r\n\r\n")) == std::string::npos && ReadSome(fd, request)) {
            }
            std::size_t length = 0;
            if (const auto at = request.find("Content-Length:"); at != std::string::npos) {
                length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
            }
            while (end != std::string::npos && request.size() < end + 4 + length &&
                   ReadSome(fd, request)) {
            }
            std::string reply;
            {
                const std::lock_guard lock(m_mutex);
                reply = m_reply;
            }
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t put =
                    ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            ::shutdown(fd, SHUT_WR);
            // Until the client closes, briefly: a client that sends again on this connection
            // (an answer asking it to) gets no second reply.
            std::string rest;
            for (int round = 0; round < 10 && ReadSome(fd, rest, 100); ++round) rest.clear();
            ::close(fd);
        }
    }

    std::filesystem::path m_folder;
    std::string m_path;
    int m_listener = -1;
    std::mutex m_mutex;
    std::string m_reply;
};

FakeCupsServer* g_server = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_server = new FakeCupsServer();
    // The user's own files (lpoptions, client.conf, the user hive) in a folder of the harness.
    ::setenv("HOME", g_server->Home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_server->Home() / ".config").c_str(), 1);
    ::setenv("CUPS_SERVER", g_server->Path().c_str(), 1);
    ::setenv("SENDORA_SPOOLER", "cups", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.rfind("HTTP/", 0) == 0) {
        g_server->SetReply(input);
    } else {
        g_server->SetReply("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                           std::to_string(size) + "\r\nConnection: close\r\n\r\n" + input);
    }
    // Each input is a run of its own, with the whole time budget for the server.
    platform::detail::ResetCupsRunBudgetForTesting();
    const std::unique_ptr<platform::Spooler> spooler = platform::OpenCupsSpooler();
    std::vector<platform::PrinterInfo> printers;
    const platform::SpoolerResult listed =
        spooler->EnumPrinters(platform::PRINTER_ENUM_LOCAL, "", 2, printers);
    if (listed != platform::SpoolerResult::Ok) {
        if (spooler->LastErrorText().empty()) std::abort();  // a refusal says why
        return 0;
    }
    for (const platform::PrinterInfo& printer : printers) {
        if (printer.printerName.empty()) std::abort();
        platform::PrinterHandle handle;
        if (spooler->OpenPrinter(printer.printerName, handle) != platform::SpoolerResult::Ok) {
            continue;
        }
        const int devModeSize = spooler->DocumentProperties(handle, {}, {}, 0);
        if (devModeSize < static_cast<int>(platform::kDevModePublicSize)) continue;
        std::vector<std::uint8_t> devMode(static_cast<std::size_t>(devModeSize));
        if (spooler->DocumentProperties(handle, devMode, {}, platform::DM_OUT_BUFFER) !=
            platform::IDOK) {
            std::abort();  // a size it gave itself must hold the DEVMODE
        }
        for (const std::uint16_t capability :
             {platform::DC_PAPERS, platform::DC_PAPERSIZE, platform::DC_PAPERNAMES}) {
            const int count = spooler->DeviceCapabilities(printer.printerName, printer.portName,
                                                          capability, {}, devMode);
            if (count <= 0) continue;
            std::vector<std::uint8_t> out(static_cast<std::size_t>(count) *
                                          platform::kPaperNameBytes);
            if (spooler->DeviceCapabilities(printer.printerName, printer.portName, capability, out,
                                            devMode) != count) {
                std::abort();
            }
        }
    }
    return 0;
}
