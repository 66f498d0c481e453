// Port names taken apart, and the ones refused.
#include <gtest/gtest.h>

#include <string>

#include "navrelio/last_error.h"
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
        {"socket://10.0.0.5:9100?waiteof=false", PortKind::Tcp, "10.0.0.5", 9100, ""},
        {"file:///dev/usb/lp3", PortKind::UsbPrinter, "", 9100, "/dev/usb/lp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = ParsePortAddress(c.name);
        // An assertion, not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->kind, c.kind);
        // Host and port count for Tcp alone and path for the other kinds, so the 9100 in the
        // usblp, unix and file rows is a filler that is not compared.
        if (c.kind == PortKind::Tcp) {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
        } else {
            EXPECT_EQ(address->path, c.path);
        }
    }
}

TEST(PortAddress, RefusesWhatItCannotOpenSafely) {
    // The ports 0 and 65536 lie just outside the accepted range, whose upper end 65535 is parsed
    // in the test above. The name with a NUL is built with its length, 13, because a plain literal
    // would end at the NUL and leave the valid absolute path "/tmp/a".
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
        "file://dev/usb/lp0",
        "usb://Velmora",
        "usb:///LS-820",
        "usb://Velmora/LS-820?interface=x",
        "usb://Velmora/LS%2",
        "usb://Velmora/LS%00820",
    };
    for (const auto& name : refused) {
        // Cleared for each name, so that the text checked below comes from this refusal and not
        // from the one before.
        ClearLastError();
        EXPECT_FALSE(ParsePortAddress(name).has_value()) << name;
        EXPECT_NE(std::string(LastErrorText()), "") << name;
    }
}

// Maker, model and serial are percent-decoded after the URI is split, so the "%2F" in "X%2FY"
// becomes a slash inside the serial. A missing serial gives an empty string and a missing
// interface gives -1.
TEST(PortAddress, CupsUsbUrisNameThePrinterToLookFor) {
    struct Case {
        std::string uri;
        std::string maker, model, serial;
        int interface;
    };
    const Case cases[] = {
        {"usb://Velmora/LS-820?serial=A123", "Velmora", "LS-820", "A123", -1},
        {"usb://Velmora%20Industries/LS%20820?serial=X%2FY&interface=1", "Velmora Industries",
         "LS 820", "X/Y", 1},
        {"usb://Velmora/LS-1100", "Velmora", "LS-1100", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto address = ParsePortAddress(c.uri);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->kind, PortKind::UsbPrinter);
        ASSERT_TRUE(address->usb.has_value());
        EXPECT_EQ(address->usb->maker, c.maker);
        EXPECT_EQ(address->usb->model, c.model);
        EXPECT_EQ(address->usb->serial, c.serial);
        EXPECT_EQ(address->usb->interface, c.interface);
    }
}

TEST(PortAddress, NetworkUrisThatAreNoRawPortSayWhy) {
    for (const std::string uri : {"ipp://10.0.0.5/ipp/print", "ipps://printer.local:631/ipp",
                                  "dnssd://LS820._ipp._tcp.local/", "lpd://10.0.0.5/queue"}) {
        ClearLastError();
        EXPECT_FALSE(ParsePortAddress(uri).has_value()) << uri;
        const std::string cause = LastErrorText();
        // The cause has to quote the whole URI, so a user can tell which configured name was
        // refused.
        EXPECT_NE(cause.find(uri), std::string::npos) << cause;
        EXPECT_NE(cause.find("not a raw printer port"), std::string::npos) << cause;
    }
}

}  // namespace
}  // namespace navrelio
