// One kind of port: knows how to reach the printer and hand back a connected descriptor.
// Byte I/O on that descriptor is the same for every kind (PortStream).
#ifndef NAVRELIO_TRANSPORT_H
#define NAVRELIO_TRANSPORT_H

#include <cstdint>
#include <memory>

#include "navrelio/port_address.h"
#include "platform/unique_fd.h"

namespace navrelio {

class Transport {
  public:
    virtual ~Transport() = default;
    // A non-blocking, close-on-exec descriptor connected to the printer, or an invalid one
    // when the printer cannot be reached within timeoutMs.
    virtual platform::UniqueFd Connect(uint32_t timeoutMs) const = 0;
};

std::unique_ptr<Transport> MakeTransport(const PortAddress& address);

}  // namespace navrelio

#endif
