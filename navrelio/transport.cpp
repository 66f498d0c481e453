/*
 * Turns a port address into the transport that can reach it, chosen by the address's kind; no
 * connection is made until Connect is called on the result.
 */
#include "navrelio/transport.h"

#include "navrelio/tcp_transport.h"
#include "navrelio/unix_transport.h"
#include "navrelio/usb_printer_transport.h"

namespace navrelio {

std::unique_ptr<Transport> MakeTransport(const PortAddress& address) {
    switch (address.kind) {
        case PortKind::Tcp:
            return std::make_unique<TcpTransport>(address.host, address.port);
        case PortKind::UnixSocket:
            return std::make_unique<UnixTransport>(address.path);
        case PortKind::UsbPrinter:
            return std::make_unique<UsbPrinterTransport>(address);
    }
    // A kind outside the three cases ends here, so the result can be null.
    return nullptr;
}

}  // namespace navrelio
