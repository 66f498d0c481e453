/*
 * Starts and stops a CUPS server through a shell script and points this process at it by way of
 * CUPS_SERVER. The constructor makes the folder, runs the script and takes the server address from
 * the first line of its output; the destructor runs the script again to stop the server, then
 * restores the environment. Spawn runs the script and the CUPS commands alike, handing on the
 * current environment, which is how commands started later find this server.
 */
#include "testsupport/private_cupsd.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

// Exit status by which the start script says the server cannot run here; the reason is then the
// first line of its error output.
constexpr int kSkipStatus = 77;

std::filesystem::path Script() {
    return std::filesystem::path(SENDORA_SOURCE_DIR) / "testsupport" / "private-cupsd.sh";
}

// Runs a program, its standard output into `out` when given; its exit status or -1.
int Spawn(std::vector<std::string> args, const std::filesystem::path* out,
          const std::filesystem::path* err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (err != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH, so bare names such as "bash" and "lpadmin" work. The call then
    // blocks until the child ends, with no time limit.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Whole(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

PrivateCupsd::PrivateCupsd() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/private-cupsd-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder for the private cupsd";
        return;
    }
    m_base = pattern;
    const auto out = m_base / "start.out";
    const auto err = m_base / "start.err";
    const int status = Spawn({"bash", Script().string(), "start", m_base.string()}, &out, &err);
    if (status == kSkipStatus) {
        m_skipReason = FirstLine(err);
        return;
    }
    if (status != 0) {
        ADD_FAILURE() << "the private cupsd did not start: " << Whole(err);
        return;
    }
    // Set only after a successful start. Running() and the restoring of the environment both
    // depend on it being non-empty.
    m_server = FirstLine(out);
    // The old value must be copied before setenv replaces it; when there was none, the destructor
    // removes the variable instead.
    if (const char* saved = std::getenv("CUPS_SERVER")) m_savedServer = saved;
    ::setenv("CUPS_SERVER", m_server.c_str(), 1);
    cupsSetServer(nullptr);  // libcups keeps the server it found last; find it afresh
}

PrivateCupsd::~PrivateCupsd() {
    // Depends on the folder, not on a running server, so the stop script also runs after a skipped
    // or failed start. It must run before remove_all, since it is given that folder.
    if (!m_base.empty()) {
        Spawn({"bash", Script().string(), "stop", m_base.string()}, nullptr, nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }
    if (!m_server.empty()) {
        if (m_savedServer) {
            ::setenv("CUPS_SERVER", m_savedServer->c_str(), 1);
        } else {
            ::unsetenv("CUPS_SERVER");
        }
        cupsSetServer(nullptr);
    }
}

int PrivateCupsd::Lpadmin(const std::vector<std::string>& args) const {
    return Run("lpadmin", args);
}

int PrivateCupsd::Run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    // Each command truncates this file, so a failure message shows the error output of the latest
    // command only.
    const auto err = m_base / "command.err";
    const int status = Spawn(command, nullptr, &err);
    if (status != 0) ADD_FAILURE() << program << " failed: " << Whole(err);
    return status;
}

std::filesystem::path PrivateCupsd::SamplePpd(const std::string& model) {
    return std::filesystem::path(SENDORA_SOURCE_DIR) / "tools" / "sample-driver" / "ppd" /
           ("Velmora-" + model + ".ppd");
}

}  // namespace testsupport
