/*
 * Runs a simulator program as a child process for the life of one object. The constructor makes a
 * temporary folder, spawns the program with its files placed there, and polls a port file until
 * the child has written the port it listens on. Stop ends the child and reaps it, and the
 * destructor calls Stop before deleting the folder. The process id and the port carry the state: a
 * negative id means there is no child to stop, and port 0 means start-up did not succeed.
 */
#include "testsupport/printer_sim_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

std::filesystem::path TemporaryBase() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        (tmp != nullptr && tmp[0] == '/') ? std::filesystem::path(tmp) : "/tmp";
    std::string pattern = (folder / "printer-sim-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
    // buffer. An empty path tells the constructor that it failed.
    if (::mkdtemp(buffer.data()) == nullptr) return {};
    return buffer.data();
}

// Waits up to timeout for the child to end; its exit status, or nothing while it runs.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG makes this a poll, so a timeout of 0 checks exactly once. A child ended by a
        // signal, or a failing waitpid, gives -1; only a child still running at the deadline gives
        // nullopt.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::filesystem::path PrinterSimProcess::ProgramPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "lumetta-printer-sim";
}

PrinterSimProcess::PrinterSimProcess(const std::vector<std::string>& extraArgs) {
    m_base = TemporaryBase();
    if (m_base.empty()) {
        ADD_FAILURE() << "cannot make a temporary folder for the simulator";
        return;
    }
    const auto portFile = m_base / "port";
    std::vector<std::string> args = {
        ProgramPath().string(), "--listen",        "127.0.0.1:0",
        "--port-file",          portFile.string(), "--store",
        StoreFolder().string(), "--transcript",    TranscriptPath().string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // argv points into the strings of args, so args must not change from here until the spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << argv[0];
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(portFile);
        unsigned port = 0;
        if (in >> port && port > 0 && port < 65536) {
            m_port = static_cast<std::uint16_t>(port);
            return;
        }
        // A child that ended has been reaped by this call, so its id is dropped to keep Stop from
        // signalling it.
        if (WaitFor(m_pid, std::chrono::milliseconds(0))) {
            m_pid = -1;
            ADD_FAILURE() << "the simulator ended at start-up";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // m_pid stays set here, so the destructor still stops the child that never reported.
    ADD_FAILURE() << "the simulator did not report its port";
}

PrinterSimProcess::~PrinterSimProcess() {
    Stop();
    if (!m_base.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
}

int PrinterSimProcess::Stop() {
    if (m_pid < 0) return -1;
    ::kill(m_pid, SIGTERM);
    auto status = WaitFor(m_pid, std::chrono::seconds(10));
    if (!status) {
        ::kill(m_pid, SIGKILL);
        WaitFor(m_pid, std::chrono::seconds(10));
        status = -1;
    }
    // Forgetting the id makes a second Stop, such as the destructor's, return -1 without sending a
    // signal.
    m_pid = -1;
    return *status;
}

std::string PrinterSimProcess::PortName() const {
    return "socket://127.0.0.1:" + std::to_string(m_port);
}

std::string PrinterSimProcess::Transcript() const {
    std::ifstream in(TranscriptPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace testsupport
