#include "navrelio/unix_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "navrelio/deadline.h"

namespace navrelio {

platform::UniqueFd UnixTransport::Connect(uint32_t timeoutMs) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL; a cut path would name another socket.
    if (m_path.empty() || m_path.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, m_path.data(), m_path.size());

    const Deadline deadline(timeoutMs);
    for (;;) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) return {};
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        if (errno == EINPROGRESS) {
            pollfd entry{fd.Get(), POLLOUT, 0};
            if (::poll(&entry, 1, deadline.RemainingMs()) <= 0) return {};
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                return {};
            }
            return fd;
        }
        // A full backlog answers EAGAIN at once; try again briefly until the deadline.
        if (errno != EAGAIN && errno != EINTR) return {};
        if (deadline.Passed()) return {};
        ::poll(nullptr, 0, deadline.RemainingMs() < 10 ? deadline.RemainingMs() : 10);
    }
}

}  // namespace navrelio
