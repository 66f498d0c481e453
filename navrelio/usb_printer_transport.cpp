#include "navrelio/usb_printer_transport.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace navrelio {

platform::UniqueFd UsbPrinterTransport::Connect(uint32_t /*timeoutMs*/) const {
    // Opening a device node does not block with O_NONBLOCK, so there is nothing to time.
    platform::UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) return {};
    // Only a character device is a printer port: a port name from the queue must never make
    // printer data land in an ordinary file or a pipe.
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
    return fd;
}

}  // namespace navrelio
