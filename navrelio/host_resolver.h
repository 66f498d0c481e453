// Turning the host of a socket:// port into addresses within the caller's time.
#ifndef NAVRELIO_HOST_RESOLVER_H
#define NAVRELIO_HOST_RESOLVER_H

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "navrelio/deadline.h"

namespace navrelio {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Stream addresses of host:port, or null when there are none by the deadline. A numeric
// address is taken at once. A name is looked up on a helper thread, because the system's
// lookup has no time-out of its own and a silent name server holds it for many seconds; at
// the deadline the lookup is abandoned and the helper frees its late answer itself. At most
// kMaxAbandonedLookups lookups may still be running; beyond that a name fails at once.
AddressList ResolveStreamAddresses(const std::string& host, std::uint16_t port,
                                   const Deadline& deadline);

inline constexpr int kMaxAbandonedLookups = 4;

// Lookups still running on helper threads (the caller gave them up or is waiting).
int LookupsInFlight();

// The lookup function the helper calls (getaddrinfo's signature); nullptr restores
// getaddrinfo. Only for tests, which stand in a lookup that answers when they say so.
using LookupFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
void SetLookupFunctionForTesting(LookupFunction lookup);

}  // namespace navrelio

#endif
