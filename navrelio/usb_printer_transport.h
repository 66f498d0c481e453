// usblp:/dev/usb/lpN: a USB printer-class device node, read and written directly.
#ifndef NAVRELIO_USB_PRINTER_TRANSPORT_H
#define NAVRELIO_USB_PRINTER_TRANSPORT_H

#include <string>

#include "navrelio/transport.h"

namespace navrelio {

class UsbPrinterTransport final : public Transport {
  public:
    explicit UsbPrinterTransport(std::string path) : m_path(std::move(path)) {}
    platform::UniqueFd Connect(uint32_t timeoutMs) const override;

  private:
    std::string m_path;
};

}  // namespace navrelio

#endif
