#include "sendora/system/single_instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/system_root.h"

namespace sendora {
namespace {

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;  // too long for a socket name: the instance simply is not raised
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::string folder, std::string name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_listener.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite.Get(), &wake, 1);
        m_listener.join();
    }
    if (m_listenFd.Valid()) {
        m_listenFd.Reset();
        ::unlink(SocketPath().c_str());
    }
    // The lock file stays: removing it would let a third instance lock a fresh file while a
    // second one still waits on the old one. Closing it releases the lock.
}

bool SingleInstanceLock::IsPrivateFolder(const std::string& path, uid_t uid) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & 077) == 0;
}

std::string SingleInstanceLock::FolderForUser(const std::string& base, uid_t uid,
                                              std::string* error) {
    const std::string folder = base + "/lumetta-sendora-" + std::to_string(uid);
    // An existing entry is checked below: only our own private folder is used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error != nullptr) *error = Describe("cannot make the folder", folder);
        return {};
    }
    if (!IsPrivateFolder(folder, uid)) {
        if (error != nullptr) {
            *error = "the folder " + folder +
                     " for the instance lock is not a folder of this user with mode 0700";
        }
        return {};
    }
    return folder;
}

std::string SingleInstanceLock::DefaultFolder(std::string* error) {
    // Not $TMPDIR: it differs between a desktop session and a cron or service run.
    return FolderForUser("/tmp", ::geteuid(), error);
}

std::string SingleInstanceLock::DefaultName(const std::string& programPath) {
    std::string name = programPath.substr(programPath.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    if (name.empty()) {
        name = "sendora";
    }
    return name;
}

std::string SingleInstanceLock::NameForSystem(const std::string& programPath,
                                              const std::string& root) {
    const std::string name = DefaultName(programPath);
    struct stat installed {};
    struct stat given {};
    const bool exists = ::stat(root.c_str(), &given) == 0;
    if (root == platform::kDefaultSystemRoot ||
        (exists && ::stat(platform::kDefaultSystemRoot, &installed) == 0 &&
         installed.st_dev == given.st_dev && installed.st_ino == given.st_ino)) {
        return name;
    }
    char key[64];
    if (exists) {
        std::snprintf(key, sizeof key, "@%llx-%llx", static_cast<unsigned long long>(given.st_dev),
                      static_cast<unsigned long long>(given.st_ino));
    } else {
        // A root that is not there names no system to share; its text (FNV-1a) keeps it apart.
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const unsigned char c : root) hash = (hash ^ c) * 0x100000001b3ULL;
        std::snprintf(key, sizeof key, "@%llx", static_cast<unsigned long long>(hash));
    }
    return name + key;
}

InstanceStatus SingleInstanceLock::Acquire(bool knock) {
    const std::string lockPath = LockPath();
    m_lockFd.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_lockFd.Valid()) {
        m_error = Describe("cannot open the lock file", lockPath);
        return InstanceStatus::Failed;
    }
    struct stat info {};
    if (::fstat(m_lockFd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        // Someone else's file in a shared folder must not decide whether we run.
        m_error = "the lock file " + lockPath + " is not a file of this user";
        m_lockFd.Reset();
        return InstanceStatus::Failed;
    }
    if (::flock(m_lockFd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            m_error = Describe("cannot lock", lockPath);
            m_lockFd.Reset();
            return InstanceStatus::Failed;
        }
        m_lockFd.Reset();
        if (knock) {
            KnockOnHolder();
        }
        return InstanceStatus::Second;
    }
    m_folderFd.Reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Without it the cleaner may only age the folder as it would anyway.
    if (m_folderFd.Valid()) ::flock(m_folderFd.Get(), LOCK_SH | LOCK_NB);
    StartListening();
    return InstanceStatus::First;
}

void SingleInstanceLock::StartListening() {
    const std::string path = SocketPath();
    const std::optional<sockaddr_un> address = SocketAddress(path);
    if (!address) {
        return;
    }
    // We hold the lock, so a socket left at this name belongs to an instance that has ended.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            return;
        }
        ::unlink(path.c_str());
    }
    platform::UniqueFd listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listenFd.Valid()) {
        return;
    }
    if (::bind(listenFd.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) !=
        0) {
        return;
    }
    // Peers are checked by their credentials; the mode only keeps others from connecting.
    ::chmod(path.c_str(), 0600);
    if (::listen(listenFd.Get(), 4) != 0) {
        ::unlink(path.c_str());
        return;
    }
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(path.c_str());
        return;
    }
    m_wakeRead.Reset(wake[0]);
    m_wakeWrite.Reset(wake[1]);
    m_listenFd = std::move(listenFd);
    m_listener = std::thread([this] { Listen(); });
}

void SingleInstanceLock::Listen() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd.Get(), POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        platform::UniqueFd peer(::accept4(m_listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer.Valid()) {
            continue;
        }
        // Only an instance of the same user may raise our window.
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
            credentials.uid == ::geteuid()) {
            Knocked();
        }
    }
}

void SingleInstanceLock::Knocked() {
    std::lock_guard<std::mutex> guard(m_handlerMutex);
    if (m_knockHandler) {
        m_knockHandler();
    } else {
        ++m_pendingKnocks;
    }
}

void SingleInstanceLock::SetKnockHandler(KnockHandler handler) {
    std::lock_guard<std::mutex> guard(m_handlerMutex);
    m_knockHandler = std::move(handler);
    for (; m_knockHandler && m_pendingKnocks > 0; --m_pendingKnocks) {
        m_knockHandler();
    }
}

bool SingleInstanceLock::KnockOnHolder() const {
    const std::optional<sockaddr_un> address = SocketAddress(SocketPath());
    if (!address) {
        return false;
    }
    // The holder may have taken the lock a moment ago and not be listening yet: try for a
    // short while, never long enough to keep the person waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) {
            return false;
        }
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&*address),
                      sizeof(sockaddr_un)) == 0) {
            const char knock = 'K';
            return ::send(fd.Get(), &knock, 1, MSG_NOSIGNAL) == 1;
        }
        if ((errno != ENOENT && errno != ECONNREFUSED) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::usleep(20 * 1000);
    }
}

}  // namespace sendora
