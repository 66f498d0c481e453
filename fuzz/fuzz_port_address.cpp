// Navrelio's port-address parser: any text as a queue's port name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "navrelio/port_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto address = navrelio::ParsePortAddress(name);
    if (!address) return 0;
    switch (address->kind) {
        case navrelio::PortKind::Tcp:
            if (address->host.empty() || address->port == 0) std::abort();
            break;
        case navrelio::PortKind::UsbPrinter:
            // A usb:// URI names the printer to look for; its node is found when it opens.
            if (address->usb) {
                if (!address->path.empty() || address->usb->maker.empty() ||
                    address->usb->model.empty()) {
                    std::abort();
                }
                break;
            }
            [[fallthrough]];
        case navrelio::PortKind::UnixSocket:
            if (address->path.empty() || address->path.front() != '/') std::abort();
            break;
    }
    if (address->host.find('\0') != std::string::npos ||
        address->path.find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
