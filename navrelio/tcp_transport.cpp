#include "navrelio/tcp_transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "navrelio/deadline.h"
#include "navrelio/host_resolver.h"

namespace navrelio {
namespace {

constexpr int kUnsentBytes = 256 * 1024;

// Non-blocking connect bounded by the deadline.
platform::UniqueFd ConnectOne(const addrinfo& address, const Deadline& deadline) {
    platform::UniqueFd fd(::socket(address.ai_family,
                                   address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   address.ai_protocol));
    if (!fd.Valid()) return {};
    if (::connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return {};
        for (;;) {
            pollfd entry{fd.Get(), POLLOUT, 0};
            const int ready = ::poll(&entry, 1, deadline.RemainingMs());
            if (ready > 0) break;
            if (ready == 0 || errno != EINTR || deadline.Passed()) return {};
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return {};
        }
    }
    // Commands and the gathered windows of a transfer are writes the printer waits for; never
    // hold them back to coalesce.
    const int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Few bytes wait unsent: a write is done (and its progress reported) only shortly before
    // its bytes leave for the printer, not seconds earlier into a buffer the kernel grew on
    // its own. What is on its way is bounded by the printer's own receive window, so a fast
    // printer still takes a large window in one go.
    const int unsent = kUnsentBytes;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return fd;
}

}  // namespace

platform::UniqueFd TcpTransport::Connect(uint32_t timeoutMs) const {
    const Deadline deadline(timeoutMs);
    // Finding the address counts against the same time as connecting to it.
    const AddressList list = ResolveStreamAddresses(m_host, m_port, deadline);
    if (!list) return {};
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        if (deadline.Passed()) break;
        platform::UniqueFd fd = ConnectOne(*entry, deadline);
        if (fd.Valid()) return fd;
    }
    return {};
}

}  // namespace navrelio
