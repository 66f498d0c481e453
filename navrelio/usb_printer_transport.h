// A USB printer-class device node (usblp:/dev/usb/lpN, file:///dev/usb/lpN), or the node of
// the printer a CUPS usb:// URI names, found by its IEEE 1284 device ID when connecting.
#ifndef NAVRELIO_USB_PRINTER_TRANSPORT_H
#define NAVRELIO_USB_PRINTER_TRANSPORT_H

#include <string>

#include "navrelio/port_address.h"
#include "navrelio/transport.h"
#include "navrelio/usb_device_id.h"

namespace navrelio {

class UsbPrinterTransport final : public Transport {
  public:
    explicit UsbPrinterTransport(const PortAddress& address,
                                 UsbNodeProbe probe = SystemUsbNodeProbe())
        : m_path(address.path), m_usb(address.usb), m_probe(std::move(probe)) {}
    // The node is opened exclusively (no second writer while a job runs). A failure notes its
    // cause (last_error.h): no permission (the user is not in the lp group), busy, unplugged.
    platform::UniqueFd Connect(uint32_t timeoutMs) const override;

  private:
    std::string m_path;
    std::optional<UsbMatch> m_usb;
    UsbNodeProbe m_probe;
};

// Opens a printer node for reading and writing, exclusively; on failure notes why.
platform::UniqueFd OpenPrinterNode(const std::string& path);

}  // namespace navrelio

#endif
