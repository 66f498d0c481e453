// unix:/PATH: a Unix-domain stream socket, for printers served by a local daemon.
#ifndef NAVRELIO_UNIX_TRANSPORT_H
#define NAVRELIO_UNIX_TRANSPORT_H

#include <string>

#include "navrelio/transport.h"

namespace navrelio {

class UnixTransport final : public Transport {
  public:
    explicit UnixTransport(std::string path) : m_path(std::move(path)) {}
    platform::UniqueFd Connect(uint32_t timeoutMs) const override;

  private:
    std::string m_path;
};

}  // namespace navrelio

#endif
