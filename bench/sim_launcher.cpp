/*
 * Runs a peer program as a child process and ties it, with a temporary folder, to the life of a
 * SimLauncher. The constructor spawns the program and polls a file in that folder for the port the
 * child chose; Stop ends the child and yields its processor time, and the destructor also removes
 * the folder. PlaceOnCpus sets file-wide processor numbers that the constructor reads, so it has
 * to run before the launchers it should affect.
 */
#include "sim_launcher.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

extern char** environ;

namespace bench {
namespace {

// Both stay -1 until PlaceOnCpus has succeeded on both processors, so a set g_peerCpu implies a
// usable g_senderCpu.
int g_senderCpu = -1;
int g_peerCpu = -1;

bool RunOn(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

bool TwoCpus(int* first, int* second) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
    int found = 0;
    // Scans upwards: if processors 2, 5 and 7 are allowed, the result is 2 and 5. With a single
    // one, first is written although the result is false.
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        *(found == 0 ? first : second) = cpu;
        ++found;
    }
    return found == 2;
}

bool PlaceOnCpus(int senderCpu, int peerCpu) {
    // Checked before CPU_SET, because the mask has room only for numbers below CPU_SETSIZE.
    if (senderCpu < 0 || peerCpu < 0 || senderCpu >= CPU_SETSIZE || peerCpu >= CPU_SETSIZE) {
        return false;
    }
    cpu_set_t before;
    if (::sched_getaffinity(0, sizeof before, &before) != 0) return false;
    // Try the peer's processor first so a refusal leaves the caller where it was.
    if (!RunOn(peerCpu) || !RunOn(senderCpu)) {
        ::sched_setaffinity(0, sizeof before, &before);
        return false;
    }
    g_senderCpu = senderCpu;
    g_peerCpu = peerCpu;
    return true;
}

SimLauncher::SimLauncher(const std::string& programName,
                         const std::vector<std::string>& extraArgs) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/tessaly-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    m_folder = pattern;
    std::error_code ec;
    // Resolving the running executable finds its neighbour whatever the working directory is.
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / programName;
    const auto portFile = m_folder / "port";
    std::vector<std::string> args = {program.string(), "--listen", "127.0.0.1:0", "--port-file",
                                     portFile.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must stay unchanged until the spawn is
    // done.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A child keeps the processor set of the thread that started it: start it from the
    // peer's processor, then go back.
    const bool placed = g_peerCpu >= 0 && RunOn(g_peerCpu);
    const int spawned = ::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (placed) RunOn(g_senderCpu);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        m_pid = -1;
        return;
    }
    // Waits up to 2000 * 5 ms, about ten seconds. If no port appears, m_port stays 0 and Started()
    // is false, but m_pid is kept so that Stop still ends the child.
    for (int i = 0; i < 2000 && m_port == 0; ++i) {
        std::ifstream in(portFile);
        unsigned port = 0;
        if (in >> port && port > 0 && port < 65536) m_port = static_cast<std::uint16_t>(port);
        if (m_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double StopChild(pid_t* pid) {
    // kill treats 0 and negative numbers as process groups, so they must not reach it. This also
    // lets the destructor call Stop again after an explicit Stop.
    if (*pid <= 0) return -1;
    ::kill(*pid, SIGTERM);
    int status = 0;
    rusage usage{};
    // Blocks until the child has exited, and fills usage for this child alone.
    const pid_t ended = ::wait4(*pid, &status, 0, &usage);
    *pid = -1;
    if (ended < 0) return -1;
    // For example, 1 s and 250000 us of user time plus 500000 us of system time give 1.75.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SimLauncher::Stop() {
    return StopChild(&m_pid);
}

SimLauncher::~SimLauncher() {
    // The child is reaped first, so it cannot write into the folder while it is being removed.
    Stop();
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

namespace {

std::vector<std::string> PeerArgs(std::uint32_t window,
                                  const std::optional<std::filesystem::path>& storeFile) {
    std::vector<std::string> args = {"--window", std::to_string(window)};
    if (storeFile) args.insert(args.end(), {"--store", storeFile->string()});
    return args;
}

}  // namespace

MinimalPeer::MinimalPeer(std::uint32_t window,
                         const std::optional<std::filesystem::path>& storeFile)
    : m_process("bench_minimal_peer", PeerArgs(window, storeFile)) {}

}  // namespace bench
