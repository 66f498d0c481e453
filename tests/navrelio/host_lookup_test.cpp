// Name lookup of socket:// ports inside the connect time: a lookup that never answers (a
// stand-in lookup, and the system's own resolver against a silent name server on loopback in
// a private network namespace) ends at the deadline; numeric addresses never wait for one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_peer.h"
#include "navrelio/host_resolver.h"
#include "navrelio/port_session.h"
#include "navrelio/tcp_transport.h"

namespace {

using navrelio_test::LoopbackPeer;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A lookup that answers (with 127.0.0.1) only when the test opens the gate.
struct Gate {
    static inline std::mutex mutex;
    static inline std::condition_variable opened;
    static inline bool open = false;
    static inline std::atomic<int> calls{0};

    static int Lookup(const char* /*host*/, const char* service, const addrinfo* hints,
                      addrinfo** result) {
        ++calls;
        {
            std::unique_lock lock(mutex);
            opened.wait(lock, [] { return open; });
        }
        return ::getaddrinfo("127.0.0.1", service, hints, result);
    }
    static void Set(bool isOpen) {
        {
            const std::lock_guard lock(mutex);
            open = isOpen;
        }
        opened.notify_all();
    }
};

bool LookupsSettleWithin(int ms) {
    const auto start = Clock::now();
    while (navrelio::LookupsInFlight() != 0) {
        if (MsSince(start) > ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string PortOf(const LoopbackPeer& peer) {
    const std::string name = peer.PortName();  // socket://127.0.0.1:PORT
    return name.substr(name.rfind(':') + 1);
}

class HostLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        Gate::Set(false);
        Gate::calls = 0;
        navrelio::SetLookupFunctionForTesting(&Gate::Lookup);
    }
    void TearDown() override {
        Gate::Set(true);
        EXPECT_TRUE(LookupsSettleWithin(2000)) << "a late lookup never finished";
        navrelio::SetLookupFunctionForTesting(nullptr);
    }
};

TEST_F(HostLookup, OpenGivesUpOnASilentLookupWithinItsConnectTimeAndALateAnswerIsDropped) {
    // The library's own session (the exported operations run a copy of it inside the shared
    // library, which this stand-in lookup does not reach).
    LoopbackPeer peer = LoopbackPeer::Tcp();
    const std::string port = "socket://printer.lan:" + PortOf(peer);
    navrelio::PortSession& session = navrelio::PortSession::Instance();

    auto start = Clock::now();
    EXPECT_FALSE(session.OpenPort("QL Office", port));
    const auto elapsed = MsSince(start);
    EXPECT_GE(elapsed, 2900) << "the open's whole connect time, lookup included";
    EXPECT_LT(elapsed, 4000);
    EXPECT_EQ(Gate::calls.load(), 1);
    EXPECT_EQ(navrelio::LookupsInFlight(), 1);

    // The answer comes after all: the helper frees it and nothing connects.
    Gate::Set(true);
    EXPECT_TRUE(LookupsSettleWithin(2000));
    EXPECT_FALSE(peer.Accept(200)) << "an abandoned lookup must not lead to a connection";

    // A lookup that answers in time is used.
    start = Clock::now();
    EXPECT_TRUE(session.OpenPort("QL Office", port));
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_TRUE(peer.Accept(1000));
}

TEST_F(HostLookup, NumericAddressesNeverWaitForALookupAndAbandonedLookupsAreBounded) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    const auto port = static_cast<uint16_t>(std::stoi(PortOf(peer)));
    {
        const auto start = Clock::now();
        EXPECT_TRUE(navrelio::TcpTransport("127.0.0.1", port).Connect(1000).Valid());
        EXPECT_LT(MsSince(start), 500);
        EXPECT_TRUE(peer.Accept(1000));
    }
    EXPECT_EQ(Gate::calls.load(), 0) << "a numeric address went to the name lookup";

    // Lookups given up pile up only to the bound; past it a name fails at once instead of
    // starting yet another thread that waits on the name server.
    for (int i = 0; i < navrelio::kMaxAbandonedLookups; ++i) {
        const auto start = Clock::now();
        EXPECT_FALSE(navrelio::TcpTransport("printer.lan", port).Connect(50).Valid());
        EXPECT_GE(MsSince(start), 40);
    }
    EXPECT_EQ(navrelio::LookupsInFlight(), navrelio::kMaxAbandonedLookups);
    const auto start = Clock::now();
    EXPECT_FALSE(navrelio::TcpTransport("printer.lan", port).Connect(2000).Valid());
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(Gate::calls.load(), navrelio::kMaxAbandonedLookups);
    // Numeric addresses still connect while lookups are stuck.
    EXPECT_TRUE(navrelio::TcpTransport("127.0.0.1", port).Connect(1000).Valid());
}

// The child's findings, as its exit status.
enum ChildResult {
    kPassed = 0,
    kCannotIsolate = 77,  // no private namespaces here: skip
    kSetupFailed = 10,
    kLookupNotBounded = 11,
    kQueryNeverSent = 12,
    kNumericFailed = 13,
};

bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // A non-loopback address as well, so the lookup does not skip IPv4 as unconfigured.
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    ::inet_pton(AF_INET, "10.77.0.1", &address->sin_addr);
    ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    ::close(fd);
    return ok;
}

// Runs in a forked child: a private network (only loopback) and a private view of
// /etc/resolv.conf that names a name server on loopback which reads queries and never answers.
int SilentNameServerChild(const std::string& folder) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0 &&
        ::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return kCannotIsolate;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotIsolate;
    if (!BringLoopbackUp()) return kCannotIsolate;
    const std::string resolvConf = folder + "/resolv.conf";
    if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        return kCannotIsolate;
    }
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        return kSetupFailed;
    }

    auto start = Clock::now();
    const bool connected = navrelio::TcpTransport("printer.lan", 9100).Connect(400).Valid();
    const auto elapsed = MsSince(start);
    if (connected || elapsed < 350 || elapsed > 1500) return kLookupNotBounded;
    char query[512];
    if (::recv(silent, query, sizeof query, MSG_DONTWAIT) <= 0) return kQueryNeverSent;

    LoopbackPeer peer = LoopbackPeer::Tcp();
    start = Clock::now();
    const auto port = static_cast<uint16_t>(std::stoi(PortOf(peer)));
    if (!navrelio::TcpTransport("127.0.0.1", port).Connect(1000).Valid() || MsSince(start) > 300) {
        return kNumericFailed;
    }
    // The abandoned lookup still waits on the silent server; leaving must not wait for it.
    return kPassed;
}

TEST(HostLookupSystem, SilentNameServerDoesNotHoldTheConnectPastItsTime) {
    char folder[] = "/tmp/navrelio-dns-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Written before the child leaves for namespaces in which it may own no file.
    std::ofstream(std::string(folder) + "/resolv.conf")
        << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(SilentNameServerChild(folder));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto elapsed = MsSince(start);
    std::remove((std::string(folder) + "/resolv.conf").c_str());
    ::rmdir(folder);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: status " << status;
    const int result = WEXITSTATUS(status);
    if (result == kCannotIsolate) GTEST_SKIP() << "no private network and mount namespaces here";
    EXPECT_NE(result, kSetupFailed) << "no silent name server on loopback";
    EXPECT_NE(result, kLookupNotBounded) << "the lookup held the connect past its 400 ms";
    EXPECT_NE(result, kQueryNeverSent) << "the lookup never asked the name server";
    EXPECT_NE(result, kNumericFailed) << "a numeric address waited or failed";
    EXPECT_EQ(result, kPassed);
    EXPECT_LT(elapsed, 5000) << "the process waited for its abandoned lookup on the way out";
}

}  // namespace
