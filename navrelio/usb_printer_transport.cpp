#include "navrelio/usb_printer_transport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "navrelio/last_error.h"

namespace navrelio {
namespace {

std::string Cause(const std::string& path, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return path +
                   ": no permission; the user is not in the lp group (an administrator "
                   "adds them with: usermod -aG lp USER; then log in again)";
        case EBUSY:
        case EWOULDBLOCK:
            return path + ": busy; another program is using the printer";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return path + ": the printer is unplugged or switched off";
        default:
            return path + ": " + std::strerror(error);
    }
}

CauseKind KindOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return CauseKind::NoPermission;
        case EBUSY:
        case EWOULDBLOCK:
            return CauseKind::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return CauseKind::Unplugged;
        default:
            return CauseKind::Other;
    }
}

}  // namespace

platform::UniqueFd OpenPrinterNode(const std::string& path) {
    // Opening a device node does not block with O_NONBLOCK, so there is nothing to time.
    platform::UniqueFd fd(
        ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_EXCL));
    if (!fd.Valid()) {
        const int error = errno;
        NoteLastError(Cause(path, error), KindOf(error));
        return {};
    }
    // Only a character device is a printer port: a port name from the queue must never make
    // printer data land in an ordinary file or a pipe.
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        NoteLastError(path + ": not a printer device node");
        return {};
    }
    // One writer at a time among the programs that honour the lock, as CUPS's back end does.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        NoteLastError(Cause(path, error), KindOf(error));
        return {};
    }
    return fd;
}

platform::UniqueFd UsbPrinterTransport::Connect(uint32_t /*timeoutMs*/) const {
    if (!m_usb) return OpenPrinterNode(m_path);
    std::string cause;
    const auto node = FindUsbPrinterNode(*m_usb, m_probe, cause);
    if (!node) {
        // No printer of that maker, model and serial is attached.
        NoteLastError(cause, CauseKind::Unplugged);
        return {};
    }
    return OpenPrinterNode(node->string());
}

}  // namespace navrelio
