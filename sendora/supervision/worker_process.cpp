#include "sendora/supervision/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

extern char** environ;

namespace sendora {

namespace {

// The spawn's file actions, freed however Start is left.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    bool made = false;
    ~FileActions() {
        if (made) posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

bool WriteFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

WorkerProcess::~WorkerProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_control(std::move(other.m_control)),
      m_records(std::move(other.m_records)) {}

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
    if (this != &other) {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        m_pid = std::exchange(other.m_pid, -1);
        m_control = std::move(other.m_control);
        m_records = std::move(other.m_records);
    }
    return *this;
}

bool WorkerProcess::Start() {
    int control[2];
    int records[2];
    if (::pipe2(control, O_CLOEXEC) != 0) return false;
    platform::UniqueFd controlRead(control[0]);
    platform::UniqueFd controlWrite(control[1]);
    if (::pipe2(records, O_CLOEXEC) != 0) return false;
    platform::UniqueFd recordsRead(records[0]);
    platform::UniqueFd recordsWrite(records[1]);

    FileActions setup;
    if (posix_spawn_file_actions_init(&setup.actions) != 0) return false;
    setup.made = true;
    // dup2 clears close-on-exec on the copy; then everything from the records descriptor up
    // is closed, so no descriptor of the job (the instance lock, a printer file, another
    // worker's pipe, a printer connection) reaches the worker by accident.
    const bool actionsSet =
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
            0 &&
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
            0 &&
        posix_spawn_file_actions_adddup2(&setup.actions, controlRead.Get(), kWorkerControlFd) ==
            0 &&
        posix_spawn_file_actions_adddup2(&setup.actions, recordsWrite.Get(), kWorkerRecordsFd) ==
            0 &&
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, kWorkerRecordsFd + 1) == 0;
    if (!actionsSet) return false;
    // The worker keeps the job's blocked termination signals (it watches them the same way)
    // and its process group, so a Ctrl+C at the terminal reaches every worker at once.

    char program[] = "/proc/self/exe";
    char name[] = "sendora";
    std::string workerSwitch = kWorkerSwitch;
    char* argv[] = {name, workerSwitch.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &setup.actions, nullptr, argv, environ) != 0) {
        return false;
    }
    m_pid = pid;
    m_control = std::move(controlWrite);
    m_records = std::move(recordsRead);
    return true;
}

int WorkerProcess::Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    m_pid = -1;
    return status;
}

}  // namespace sendora
