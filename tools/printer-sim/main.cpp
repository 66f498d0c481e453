// lumetta-printer-sim: one printer of the family on a TCP port, for tests, demos and
// benchmarks. Ends cleanly on SIGTERM or SIGINT.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "printer_state.h"
#include "sim_options.h"
#include "sim_server.h"
#include "transcript.h"

namespace {

// Write end of the pipe made in main. It is a global because a signal handler is handed no
// context, and main sets it before the handlers are installed, so OnStopSignal does not run with
// the -1.
int g_stopWrite = -1;

// Only passes the signal on as one byte to the pipe that server.Run is given, because write is
// among the few calls allowed in a handler. The pipe is non-blocking, so a full one makes the
// write fail instead of hanging, and the bytes already in it carry the same message.
void OnStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const auto ignored = ::write(g_stopWrite, &byte, 1);
}

// Written under a temporary name and renamed, so a reader sees the whole port or no file.
bool WritePortFile(const std::string& path, uint16_t port) {
    // The process id keeps two simulators given the same path from writing to one temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename below.
        std::ofstream out(temporary, std::ios::trunc);
        out << port << '\n';
        out.flush();
        if (!out) return false;
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) std::filesystem::remove(temporary, code);
    return !code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace printersim;
    std::string error;
    const auto options = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "lumetta-printer-sim: %s\n%s", error.c_str(), kSimUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kSimUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::fputs("lumetta-printer-sim (Lumetta Sendora) " SENDORA_VERSION "\n", stdout);
        return 0;
    }

    PrinterState printer(options->printer);
    for (const auto& fault : options->faults) printer.faults.Add(fault);
    if (!options->storeFolder.empty() &&
        !printer.store.AttachFolder(options->storeFolder, &error)) {
        std::fprintf(stderr, "lumetta-printer-sim: %s\n", error.c_str());
        return 1;
    }
    // Stays null when no transcript is asked for. Declared before the server, like printer, so
    // both outlive it.
    std::unique_ptr<FileTranscript> transcript;
    if (!options->transcriptFile.empty()) {
        transcript = FileTranscript::Open(options->transcriptFile, &error);
        if (!transcript) {
            std::fprintf(stderr, "lumetta-printer-sim: %s\n", error.c_str());
            return 1;
        }
    }

    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("lumetta-printer-sim: pipe");
        return 1;
    }
    g_stopWrite = stopPipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A write to a connection the other end has closed then fails with EPIPE instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    SimServer server(printer, transcript.get(), options->linkBitsPerSecond);
    server.SetOneConnection(options->oneConnection);
    if (!server.Listen(options->listenHost, options->listenPort, &error)) {
        std::fprintf(stderr, "lumetta-printer-sim: %s\n", error.c_str());
        return 1;
    }
    // Written only after Listen has succeeded, so whoever waits for the file finds a port that is
    // in use.
    if (!options->portFile.empty() && !WritePortFile(options->portFile, server.Port())) {
        std::fprintf(stderr, "lumetta-printer-sim: cannot write port file %s\n",
                     options->portFile.c_str());
        return 1;
    }
    if (transcript) {
        // "0x", four hex digits of a 16-bit id and the closing zero take 7 of the 8 bytes.
        char productId[8];
        std::snprintf(productId, sizeof productId, "0x%04x", options->printer.productId);
        transcript->Note("-- listening on " + options->listenHost + ":" +
                         std::to_string(server.Port()) + ", product id " + productId);
    }
    server.Run(stopPipe[0]);
    if (transcript) transcript->Note("-- stopped");
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    return 0;
}
