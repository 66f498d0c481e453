// socket://HOST[:PORT]: a TCP connection to a network printer (or the simulator).
#ifndef NAVRELIO_TCP_TRANSPORT_H
#define NAVRELIO_TCP_TRANSPORT_H

#include <string>

#include "navrelio/transport.h"

namespace navrelio {

class TcpTransport final : public Transport {
  public:
    TcpTransport(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}
    platform::UniqueFd Connect(uint32_t timeoutMs) const override;

  private:
    std::string m_host;
    uint16_t m_port;
};

}  // namespace navrelio

#endif
