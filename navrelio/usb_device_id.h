// Finding the USB printer a CUPS URI usb://MAKER/MODEL?serial=S[&interface=N] names: the
// /dev/usb/lp* node whose IEEE 1284 device ID (read with the usblp driver's ioctl) carries that
// maker, model and serial number, on that interface when one is given.
#ifndef NAVRELIO_USB_DEVICE_ID_H
#define NAVRELIO_USB_DEVICE_ID_H

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace navrelio {

struct UsbMatch {
    std::string maker;
    std::string model;
    std::string serial;  // empty: any
    int interface = -1;  // -1: any
};

// The keys of a device ID "MFG:Velmora;MDL:LS-820;SN:A1;", keys in upper case, values trimmed.
std::map<std::string, std::string> ParseDeviceId(std::string_view id);

// Whether a device ID names the printer: maker (MFG or MANUFACTURER), model (MDL or MODEL) and,
// when the match asks, serial number (SN, SERN or SERIALNUMBER), compared without regard to
// ASCII case.
bool DeviceIdMatches(std::string_view id, const UsbMatch& match);

// The interface number as sysfs writes it (bInterfaceNumber: two hex digits, a line end);
// nothing for any other text.
std::optional<int> ParseInterfaceNumber(std::string_view text);

// Where the nodes are and how a node is asked: the seam tests fill with a folder of fake
// nodes and fake answers.
struct UsbNodeProbe {
    std::filesystem::path folder = "/dev/usb";
    // The device ID of the node at `path`; nothing when it cannot be read.
    std::function<std::optional<std::string>(const std::filesystem::path& path)> deviceId;
    // The USB interface number of the node; nothing when unknown.
    std::function<std::optional<int>(const std::filesystem::path& path)> interfaceNumber;
};

// The probe of the running system: /dev/usb, LPIOC_GET_DEVICE_ID, and the interface number
// from /sys/class/usbmisc/<node>/device/bInterfaceNumber.
UsbNodeProbe SystemUsbNodeProbe();

// The first lp* node (in name order) that matches; nothing, with `cause` saying so, when none.
std::optional<std::filesystem::path> FindUsbPrinterNode(const UsbMatch& match,
                                                        const UsbNodeProbe& probe,
                                                        std::string& cause);

}  // namespace navrelio

#endif
