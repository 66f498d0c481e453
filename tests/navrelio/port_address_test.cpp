// Port names taken apart, and the ones refused.
#include <gtest/gtest.h>

#include <string>

#include "navrelio/port_address.h"

namespace navrelio {
namespace {

TEST(PortAddress, ParsesTheThreeForms) {
    struct Case {
        std::string name;
        PortKind kind;
        std::string host;
        uint16_t port;
        std::string path;
    };
    const Case cases[] = {
        {"socket://192.168.1.20", PortKind::Tcp, "192.168.1.20", 9100, ""},
        {"socket://printer.local:9101", PortKind::Tcp, "printer.local", 9101, ""},
        {"socket://127.0.0.1:65535/", PortKind::Tcp, "127.0.0.1", 65535, ""},
        {"socket://[::1]:9102", PortKind::Tcp, "::1", 9102, ""},
        {"socket://[fe80::1%eth0]", PortKind::Tcp, "fe80::1%eth0", 9100, ""},
        {"usblp:/dev/usb/lp0", PortKind::UsbPrinter, "", 9100, "/dev/usb/lp0"},
        {"unix:/run/printer.sock", PortKind::UnixSocket, "", 9100, "/run/printer.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = ParsePortAddress(c.name);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->kind, c.kind);
        if (c.kind == PortKind::Tcp) {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
        } else {
            EXPECT_EQ(address->path, c.path);
        }
    }
}

TEST(PortAddress, RefusesWhatItCannotOpenSafely) {
    const std::string refused[] = {
        "",
        "LPT1:",
        "USB001",
        "socket://",
        "socket://:9100",
        "socket://host:0",
        "socket://host:65536",
        "socket://host:91a",
        "socket://host:9100/queue",
        "socket://[::1",
        "socket://[::1]x",
        "socket://ho st",
        "socket://host;rm",
        "usblp:",
        "usblp:dev/usb/lp0",
        "unix:relative.sock",
        std::string("unix:/tmp/a\0b", 13),
        "SOCKET://host",
    };
    for (const auto& name : refused) {
        EXPECT_FALSE(ParsePortAddress(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace navrelio
