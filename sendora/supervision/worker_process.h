// A printer's worker process: a fresh run of the program's own file in its worker mode.
//
// The worker is started with exec, so it shares nothing with the job but what is handed to
// it on purpose: no thread, lock or printer connection of the job's, and of its descriptors
// only standard error. Its standard input and output are /dev/null; the job's records come
// in on kWorkerControlFd and the worker's go out on kWorkerRecordsFd; every other descriptor
// is closed in the new process, whether or not it was marked close-on-exec.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/unique_fd.h"

namespace sendora {

// The worker's ends of its two pipes.
inline constexpr int kWorkerControlFd = 3;
inline constexpr int kWorkerRecordsFd = 4;

// The switch that starts the program as a worker (it is no option a person gives).
inline constexpr const char* kWorkerSwitch = "--printer-worker";

// Writes all of `bytes` to a pipe; false once the other end is closed (SIGPIPE is ignored for
// the whole program, see main).
bool WriteFully(int fd, std::string_view bytes);

class WorkerProcess {
  public:
    WorkerProcess() = default;
    // A worker still running when its process object goes is killed and reaped: none is
    // left behind by a job that ends early.
    ~WorkerProcess();
    WorkerProcess(WorkerProcess&& other) noexcept;
    WorkerProcess& operator=(WorkerProcess&& other) noexcept;
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts /proc/self/exe as a worker. False (nothing running) when a pipe or the process
    // cannot be made.
    bool Start();

    pid_t Pid() const { return m_pid; }
    // The job's ends: records to the worker, records from it.
    int ControlFd() const { return m_control.Get(); }
    int RecordsFd() const { return m_records.Get(); }
    // No more records go to the worker (it reads the end of its input as Cancel).
    void CloseControl() { m_control.Reset(); }

    // Waits for the worker to end and returns its wait status; -1 when none was running.
    int Wait();

  private:
    pid_t m_pid = -1;
    platform::UniqueFd m_control;
    platform::UniqueFd m_records;
};

}  // namespace sendora
