// Keeps the program to one running instance per user.
//
// The first instance holds an exclusive flock on "<folder>/<name>.lock" for its whole run and
// listens on the local socket "<folder>/<name>.sock" on a background thread. A second instance
// finds the lock taken, knocks on the socket (so the first one can raise its dialog) and ends.
//
// The folder is found from the user's identity alone, "/tmp/lumetta-sendora-<uid>", so every
// run of one user meets the same lock whatever its environment: a desktop run (with
// XDG_RUNTIME_DIR), a cron, ssh or service run (without, or with another TMPDIR or HOME).
// The folder is made 0700 and used only when it is a real folder (not a link) of this user
// that nobody else may enter: /tmp is sticky, so once it is ours nobody else can swap it, and
// nobody else can take the lock first and stop every run. A folder of that name that is not
// ours is refused (status 9), never used.
//
// The name is the executable's file name without its extension, so a copy under another name
// runs on its own; a run on another system root than the installed one (a test's, a demo's)
// adds that root's identity, so runs on different systems do not keep each other out.
#pragma once

#include <sys/types.h>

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

    // The folder described above for the effective user; empty text, with *error saying why,
    // when it cannot be made or is not private.
    static std::string DefaultFolder(std::string* error = nullptr);
    // "<base>/lumetta-sendora-<uid>", made 0700 when missing; empty text, with *error saying
    // why, unless it is then a private folder of `uid` (see IsPrivateFolder).
    static std::string FolderForUser(const std::string& base, uid_t uid,
                                     std::string* error = nullptr);
    // True when `path` is a folder (not a link) owned by `uid` that nobody else may write to
    // or enter (mode 0700 or stricter).
    static bool IsPrivateFolder(const std::string& path, uid_t uid);
    // The executable's file name without its extension.
    static std::string DefaultName(const std::string& programPath);
    // DefaultName, followed for any system root but the installed one by '@' and the root's
    // identity in hex: "<device>-<inode>", so every spelling of one folder gives one name, or
    // for a root that does not exist the 64-bit FNV-1a hash of its text.
    static std::string NameForSystem(const std::string& programPath, const std::string& root);

  private:
    void StartListening();
    void Listen();
    void Knocked();
    bool KnockOnHolder() const;

    std::string m_folder;
    std::string m_name;
    std::string m_error;
    platform::UniqueFd m_lockFd;
    // A shared lock on the folder while we run: the system's cleaner of /tmp skips a locked
    // folder, so it never ages our lock file away under a live run.
    platform::UniqueFd m_folderFd;
    platform::UniqueFd m_listenFd;
    platform::UniqueFd m_wakeRead;
    platform::UniqueFd m_wakeWrite;
    std::thread m_listener;

    std::mutex m_handlerMutex;
    KnockHandler m_knockHandler;
    int m_pendingKnocks = 0;
};

}  // namespace sendora
