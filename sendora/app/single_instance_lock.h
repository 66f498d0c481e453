// Keeps the program to one running instance per user.
//
// The first instance holds an exclusive flock on "<folder>/<name>.lock" for its whole run and
// listens on the local socket "<folder>/<name>.sock" on a background thread. A second instance
// finds the lock taken, knocks on the socket (so the first one can raise its dialog) and ends.
// The folder is one only its user can create entries in, so no other user can take the lock
// first and stop every run: $XDG_RUNTIME_DIR when it is a real folder (not a link) of this
// user with mode 0700, else the user's own cache folder ($XDG_CACHE_HOME or ~/.cache, then
// "lumetta-sendora"), made 0700 and checked the same way. The name is the executable's file
// name without its extension, so a copy under another name runs on its own.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace sendora {

enum class InstanceStatus {
    First,   // the lock is ours; knocks of later instances reach the knock handler
    Second,  // another instance holds the lock; it has been knocked (as far as it listens)
    Failed,  // the lock file could not be created, opened or locked; see Error()
};

class SingleInstanceLock {
  public:
    using KnockHandler = std::function<void()>;

    // `folder` and `name` as described above; tests pass their own folder.
    SingleInstanceLock(std::string folder, std::string name);
    ~SingleInstanceLock();  // stops listening, removes the socket, releases the lock

    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock, or (when `knock`) knocks on the holder. Call once.
    InstanceStatus Acquire(bool knock = true);

    // Called on the listening thread for every knock of a later instance of the same user.
    // Knocks that arrive before a handler is set are kept and delivered when it is set.
    void SetKnockHandler(KnockHandler handler);

    const std::string& Error() const { return m_error; }
    std::string LockPath() const { return m_folder + "/" + m_name + ".lock"; }
    std::string SocketPath() const { return m_folder + "/" + m_name + ".sock"; }

    // The folder described above; empty text, with *error saying why, when there is none.
    static std::string DefaultFolder(std::string* error = nullptr);
    // True when `path` is a folder (not a link) owned by the effective user that nobody else
    // may write to or enter (mode 0700 or stricter).
    static bool IsPrivateFolder(const std::string& path);
    // The executable's file name without its extension.
    static std::string DefaultName(const std::string& programPath);

  private:
    void StartListening();
    void Listen();
    void Knocked();
    bool KnockOnHolder() const;

    std::string m_folder;
    std::string m_name;
    std::string m_error;
    platform::UniqueFd m_lockFd;
    platform::UniqueFd m_listenFd;
    platform::UniqueFd m_wakeRead;
    platform::UniqueFd m_wakeWrite;
    std::thread m_listener;

    std::mutex m_handlerMutex;
    KnockHandler m_knockHandler;
    int m_pendingKnocks = 0;
};

}  // namespace sendora
