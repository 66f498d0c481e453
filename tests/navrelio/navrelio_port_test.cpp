// The six C operations of libnavrelio.so against real peers: printers found through a
// described spooler in a fresh system root, ports on loopback, a Unix socket and a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_peer.h"
#include "navrelio/navrelio.h"
#include "navrelio/port_stream.h"
#include "navrelio/tcp_transport.h"
#include "platform/description_snapshot.h"
#include "platform/spooler.h"
#include "testsupport/temp_system_root.h"

namespace {

using navrelio_test::LoopbackPeer;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class NavrelioPort : public ::testing::Test {
  protected:
    // Writes a spooler with one queue per (name, port) pair.
    void Queues(const std::vector<std::pair<std::string, std::string>>& queues) {
        std::string json = R"({"queues": [)";
        for (size_t i = 0; i < queues.size(); ++i) {
            if (i != 0) json += ",";
            json += R"({"name": ")" + queues[i].first + R"(", "port": ")" + queues[i].second +
                    R"(", "driver": "Test Driver"})";
        }
        json += R"(], "drivers": []})";
        m_root.WriteSpooler(json);
    }

    static bool Write(const Bytes& bytes, uint32_t timeoutMs = 1000) {
        uint32_t written = 0;
        const int ok =
            NavrelioWrite(bytes.data(), static_cast<uint32_t>(bytes.size()), &written, timeoutMs);
        return ok != 0 && written == bytes.size();
    }

    testsupport::TempSystemRoot m_root;
};

TEST_F(NavrelioPort, OpenFailsCleanlyForUnknownPrintersAndPortsAndSaysWhichKindOfCause) {
    // A port that refuses connections: bound once, then closed again.
    std::string refusedPort;
    {
        LoopbackPeer gone = LoopbackPeer::Tcp();
        refusedPort = gone.PortName();
    }
    const std::string regularFile = (m_root.Root() / "spooler.json").string();
    Queues({{"LPT", "LPT1:"},
            {"Empty host", "socket://"},
            {"Bad port", "socket://127.0.0.1:99999"},
            {"Relative device", "usblp:dev/usb/lp0"},
            {"Missing device", "usblp:/dev/usb/lp-missing"},
            {"Plain file", "usblp:" + regularFile},
            {"Missing socket", "unix:/nonexistent/printer.sock"},
            {"IPP", "ipp://127.0.0.1/ipp/print"},
            {"Refused", refusedPort}});
    const std::pair<std::string, int> cases[] = {{"LPT", NAVRELIO_CAUSE_NOT_RAW_PORT},
                                                 {"Empty host", NAVRELIO_CAUSE_NOT_RAW_PORT},
                                                 {"Bad port", NAVRELIO_CAUSE_NOT_RAW_PORT},
                                                 {"Relative device", NAVRELIO_CAUSE_NOT_RAW_PORT},
                                                 {"Missing device", NAVRELIO_CAUSE_UNPLUGGED},
                                                 {"Plain file", NAVRELIO_CAUSE_OTHER},
                                                 {"Missing socket", NAVRELIO_CAUSE_REFUSED},
                                                 {"IPP", NAVRELIO_CAUSE_NOT_RAW_PORT},
                                                 {"Refused", NAVRELIO_CAUSE_REFUSED},
                                                 {"No such printer", NAVRELIO_CAUSE_NO_QUEUE},
                                                 {"", NAVRELIO_CAUSE_OTHER}};
    for (const auto& [name, cause] : cases) {
        EXPECT_EQ(NavrelioOpen(name.c_str(), nullptr), 0) << name;
        EXPECT_EQ(NavrelioLastErrorCode(), cause) << name << ": " << NavrelioLastError();
    }
    EXPECT_EQ(NavrelioOpen(nullptr, nullptr), 0);
    EXPECT_EQ(NavrelioOpen(std::string(260, 'a').c_str(), nullptr), 0);
}

// The program and the port library share one platform layer: a description snapshot the
// program holds on this thread is the one the port library's open sees, so the spooler's file
// is not looked at again within it; once the snapshot ends, the open sees the file as it is.
TEST_F(NavrelioPort, OpenSeesTheDescriptionSnapshotTheProgramHolds) {
    LoopbackPeer first = LoopbackPeer::Tcp();
    LoopbackPeer second = LoopbackPeer::Tcp();
    ASSERT_TRUE(first.Listening() && second.Listening());
    Queues({{"LS Office", first.PortName()}});
    {
        const platform::DescriptionSnapshot snapshot;
        ASSERT_EQ(platform::QueuePortName("LS Office"), first.PortName());
        Queues({{"LS Office", second.PortName()}});  // another process rewrites the file
        ASSERT_NE(NavrelioOpen("LS Office", nullptr), 0);
        EXPECT_TRUE(first.Accept(1000));
        EXPECT_NE(NavrelioClose(), 0);
    }
    ASSERT_NE(NavrelioOpen("LS Office", nullptr), 0);
    EXPECT_TRUE(second.Accept(1000));
    EXPECT_NE(NavrelioClose(), 0);
}

TEST_F(NavrelioPort, TcpReadTimesOutWithThePartialCountAndWriteReachesThePeer) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    ASSERT_TRUE(peer.Listening());
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());

    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x53}));
    EXPECT_EQ(peer.Receive(4), (Bytes{0x1B, 0x69, 0x46, 0x53}));

    const Bytes partial = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    peer.Send(partial);
    Bytes buffer(32, 0xEE);
    uint32_t read = 99;
    const auto start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, 300), 0);
    const auto elapsed = MsSince(start);
    EXPECT_EQ(read, 10u);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), buffer.begin()));
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 1500);

    // A complete read succeeds, including one whose bytes come in two pieces.
    std::thread later([&peer] {
        peer.Send(Bytes(20, 0x11));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Send(Bytes(12, 0x22));
    });
    EXPECT_NE(NavrelioRead(buffer.data(), 32, &read, 2000), 0);
    later.join();
    EXPECT_EQ(read, 32u);
    EXPECT_EQ(buffer[19], 0x11);
    EXPECT_EQ(buffer[20], 0x22);
}

TEST_F(NavrelioPort, ResetDropsWaitingInputOnly) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    peer.Send(Bytes(5000, 0x55));  // a stale reply of an earlier command
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    NavrelioReset();
    EXPECT_LT(MsSince(start), 500) << "a reset must not wait for input";
    peer.Send({0x81, 0x20});
    Bytes buffer(2);
    uint32_t read = 0;
    EXPECT_NE(NavrelioRead(buffer.data(), 2, &read, 1000), 0);
    EXPECT_EQ(buffer, (Bytes{0x81, 0x20}));
}

TEST_F(NavrelioPort, CloseHangsUpAndNothingReachesThePrinterUntilTheNextOpen) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_NE(NavrelioClose(), 0);
    // The printer sees the line go down at once (not a time-out of the peer's wait) ...
    const auto start = Clock::now();
    EXPECT_TRUE(peer.Receive(1, 3000).empty());
    EXPECT_LT(MsSince(start), 1000);
    // ... and a write after it makes no new connection in the closed printer's name.
    EXPECT_FALSE(Write({0x1B}));
    EXPECT_FALSE(peer.Accept(200));

    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(Write({0x1B, 0x69}));
    EXPECT_EQ(peer.Receive(2), (Bytes{0x1B, 0x69}));
}

TEST_F(NavrelioPort, LostConnectionFailsPromptlyWithoutSignalAndResetConnectsAgain) {
    // Far longer than any prompt failure takes, so a call that waits it out shows.
    constexpr uint32_t kLongMs = 5000;
    constexpr long long kPromptMs = 2000;
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());

    // The printer hangs up while a reply is awaited: the bytes it sent before still arrive,
    // and the read fails as soon as the line is gone, not at its time-out.
    std::thread printer([&peer] {
        peer.Send({0x81, 0x20, 0x56});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Hangup();
    });
    Bytes buffer(32, 0);
    uint32_t read = 99;
    auto start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, kLongMs), 0);
    const auto readMs = MsSince(start);
    printer.join();
    EXPECT_LT(readMs, kPromptMs);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0x81, 0x20, 0x56}));

    // Every later read and write on the lost line fails at once, moving nothing.
    start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, kLongMs), 0);
    EXPECT_EQ(read, 0u);
    const Bytes command{0x1B, 0x69, 0x46, 0x53};
    uint32_t written = 99;
    EXPECT_EQ(NavrelioWrite(command.data(), 4, &written, kLongMs), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_LT(MsSince(start), kPromptMs);

    // After the next command's reset, its write makes the connection again.
    NavrelioReset();
    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x49}));
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Receive(4).size(), 4u);

    // Writing to a peer that hung up fails (at the latest once the kernel has seen the
    // reset) and must not raise SIGPIPE, which would end this test program.
    peer.Hangup();
    bool failed = false;
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !Write(Bytes(4096, 0x00), 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed);
    start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, kLongMs), 0);
    EXPECT_LT(MsSince(start), kPromptMs);

    // Inside a transfer, a chunk length gathered for later meets the lost line on the next
    // read, which fails just as promptly.
    NavrelioReset();
    ASSERT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
    ASSERT_TRUE(peer.Accept());
    peer.Hangup();
    ASSERT_TRUE(Write({4, 0, 0, 0}));
    start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, kLongMs), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_LT(MsSince(start), kPromptMs);
    NavrelioEndTransfer();
}

TEST_F(NavrelioPort, WriteToAPeerThatDoesNotReadTimesOut) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    const Bytes big(64u << 20, 0x42);
    uint32_t written = 0;
    const auto start = Clock::now();
    EXPECT_EQ(NavrelioWrite(big.data(), static_cast<uint32_t>(big.size()), &written, 300), 0);
    const auto elapsed = MsSince(start);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 2000);
}

TEST_F(NavrelioPort, FailedOpenLetsTheEarlierPortGoAndNothingReachesIt) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}, {"QL Gone", "socket://127.0.0.1:1"}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    EXPECT_EQ(NavrelioLastErrorCode(), NAVRELIO_CAUSE_NONE);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(NavrelioOpen("QL Gone", nullptr), 0);
    EXPECT_EQ(NavrelioLastErrorCode(), NAVRELIO_CAUSE_REFUSED);

    // Neither a command nor a transfer in either name goes to the earlier printer, which sees
    // its connection end.
    NavrelioReset();
    EXPECT_FALSE(Write({0x1B, 0x69, 0x46, 0x53}));
    EXPECT_EQ(NavrelioBeginTransfer("QL Gone", 0, 2000), 0);
    EXPECT_EQ(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
    EXPECT_TRUE(peer.Receive(4, 300).empty());

    // Opened again, it is served again; a transfer begins only in its own name.
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(NavrelioBeginTransfer("QL Gone", 0, 2000), 0);
    EXPECT_NE(NavrelioBeginTransfer("ql office", 0, 2000), 0);
    EXPECT_NE(NavrelioEndTransfer(), 0);
    EXPECT_EQ(NavrelioBeginTransfer(nullptr, 0, 2000), 0);
}

TEST_F(NavrelioPort, InsideATransferEveryByteStillArrivesInOrder) {
    // Writes inside a transfer are gathered; nothing may be left behind by that.
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);

    // Lengths and chunks, then a read whose reply the printer sends only once all are there.
    ASSERT_TRUE(Write({3, 0, 0, 0}));
    ASSERT_TRUE(Write({7, 8, 9}));
    ASSERT_TRUE(Write({2, 0, 0, 0}));
    ASSERT_TRUE(Write({5, 6}));
    std::thread printer([&peer] {
        if (peer.Receive(13, 1000) == Bytes{3, 0, 0, 0, 7, 8, 9, 2, 0, 0, 0, 5, 6}) {
            peer.Send({0xAA, 0xBB});
        }
    });
    Bytes reply(2);
    uint32_t read = 0;
    EXPECT_NE(NavrelioRead(reply.data(), 2, &read, 1500), 0);
    printer.join();
    EXPECT_EQ(reply, (Bytes{0xAA, 0xBB}));

    // More than the gathering holds leaves without waiting for a read, in order.
    Bytes big(navrelio::PortStream::kWriteBehindBytes + 1000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(Write({1, 2, 3, 4}));
    std::thread reader(
        [&peer, &big] { EXPECT_EQ(peer.Receive(4 + big.size(), 3000).size(), 4 + big.size()); });
    ASSERT_TRUE(Write(big, 3000));
    reader.join();

    // A terminating length 0 goes out with the end of the transfer, which reports all well.
    ASSERT_TRUE(Write({0, 0, 0, 0}));
    EXPECT_NE(NavrelioEndTransfer(), 0);
    EXPECT_EQ(peer.Receive(4, 1000), (Bytes{0, 0, 0, 0}));

    // Outside a transfer a short command leaves at once.
    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x6D}));
    EXPECT_EQ(peer.Receive(4, 1000), (Bytes{0x1B, 0x69, 0x46, 0x6D}));
}

TEST_F(NavrelioPort, AnotherThreadWaitsUntilTheTransferEnds) {
    // The thread inside a transfer holds the port: another thread's command may not cut in
    // between its chunks, and the holder's own calls (a reset too) never wait on themselves.
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
    ASSERT_TRUE(Write({2, 0, 0, 0}));

    std::atomic<bool> otherDone{false};
    std::thread other([&otherDone] {
        EXPECT_TRUE(Write({0x1B, 0x69, 0x46, 0x53}));
        otherDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherDone);
    ASSERT_TRUE(Write({5, 6}));
    EXPECT_NE(NavrelioReset(), 0);
    ASSERT_TRUE(Write({0, 0, 0, 0}));
    EXPECT_NE(NavrelioEndTransfer(), 0);
    other.join();
    EXPECT_TRUE(otherDone);
    EXPECT_EQ(peer.Receive(14, 1000),
              (Bytes{2, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0x1B, 0x69, 0x46, 0x53}));

    // Once ended, either thread may begin the next transfer.
    std::thread next([] {
        EXPECT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
        EXPECT_TRUE(Write({1, 0, 0, 0}));
        EXPECT_NE(NavrelioEndTransfer(), 0);
    });
    next.join();
    EXPECT_EQ(peer.Receive(4, 1000), (Bytes{1, 0, 0, 0}));
    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x6D}));
    EXPECT_EQ(peer.Receive(4, 1000), (Bytes{0x1B, 0x69, 0x46, 0x6D}));
}

TEST_F(NavrelioPort, GatheredWritesThatNeverGoOutFailTheirCallAndTheTransfer) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    Bytes buffer(32);
    uint32_t read = 0;

    // The printer resets the line (it closes with our command unread): the gathered bytes
    // cannot go out, the reply read fails at once and the end of the transfer reports it.
    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x53}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
    peer.Hangup();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Write({4, 0, 0, 0}));
    ASSERT_TRUE(Write({1, 2, 3, 4}));
    const auto start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, 5000), 0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(NavrelioEndTransfer(), 0);

    // A printer that stops reading: the write that must send the gathered bytes fails once
    // nothing has moved for its time-out, and so does the end of the transfer. A transfer
    // that goes well afterwards reports all well again.
    NavrelioReset();
    ASSERT_NE(NavrelioBeginTransfer("QL Office", 0, 2000), 0);
    ASSERT_TRUE(peer.Accept());
    const Bytes chunk(512, 0x33);
    bool failed = false;
    const auto stalled = Clock::now();
    for (int i = 0; i < 200000 && !failed; ++i) failed = !Write(chunk, 200);
    EXPECT_TRUE(failed);
    EXPECT_LT(MsSince(stalled), 5000);
    EXPECT_EQ(NavrelioEndTransfer(), 0);
}

TEST_F(NavrelioPort, ReconnectAfterResetStaysInsideTheCallersTimeout) {
    // A printer that no longer answers connections: a listener whose queue is full drops
    // every further connection attempt unanswered, as a host gone from the network does.
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    peer.FillQueue();
    peer.Hangup();
    Bytes buffer(32);
    uint32_t read = 0;
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, 1000), 0);

    auto start = Clock::now();
    NavrelioReset();
    EXPECT_LT(MsSince(start), 100) << "a reset has no time-out to spend on connecting";
    start = Clock::now();
    EXPECT_FALSE(Write({0x1B, 0x69, 0x46, 0x53}, 300));
    auto elapsed = MsSince(start);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 1000);
    start = Clock::now();
    EXPECT_EQ(NavrelioBeginTransfer("QL Office", 0, 300), 0);
    elapsed = MsSince(start);
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 1000);
}

// Interrupts one thread every few milliseconds with a signal whose handler does nothing and
// does not ask for restarted calls, so every wait of that thread sees EINTR again and again.
class SignalStorm {
  public:
    explicit SignalStorm(pthread_t target) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &m_previous);
        m_thread = std::thread([this, target] {
            while (!m_stop) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    ~SignalStorm() {
        m_stop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_previous, nullptr);
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    struct sigaction m_previous {};
};

TEST_F(NavrelioPort, InterruptionsAndTricklingRepliesNeverRestartATimeout) {
    LoopbackPeer peer = LoopbackPeer::Tcp();
    Queues({{"QL Office", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("QL Office", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    const SignalStorm storm(::pthread_self());

    // One byte every 40 ms: a wait that began afresh after each byte would take 1.3 s and
    // succeed; the read must end at its one deadline with the bytes that came.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (uint8_t i = 0; i < 32 && !stop; ++i) {
            peer.Send({i});
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    Bytes buffer(32);
    uint32_t read = 0;
    auto start = Clock::now();
    EXPECT_EQ(NavrelioRead(buffer.data(), 32, &read, 400), 0);
    auto elapsed = MsSince(start);
    stop = true;
    trickle.join();
    EXPECT_GE(elapsed, 380);
    EXPECT_LT(elapsed, 900);
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 32u);

    // A write the printer never takes, and a connect nobody answers.
    start = Clock::now();
    EXPECT_FALSE(Write(Bytes(8u << 20, 0x44), 300));
    elapsed = MsSince(start);
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 900);

    LoopbackPeer silent = LoopbackPeer::Tcp();
    silent.FillQueue();
    const std::string name = silent.PortName();
    const auto port = static_cast<uint16_t>(std::stoi(name.substr(name.rfind(':') + 1)));
    start = Clock::now();
    EXPECT_FALSE(navrelio::TcpTransport("127.0.0.1", port).Connect(300).Valid());
    elapsed = MsSince(start);
    EXPECT_GE(elapsed, 280);
    EXPECT_LT(elapsed, 900);
}

TEST_F(NavrelioPort, UnixSocketTransportCarriesBytesBothWays) {
    LoopbackPeer peer = LoopbackPeer::Unix();
    ASSERT_TRUE(peer.Listening());
    Queues({{"Local Printer", peer.PortName()}});
    ASSERT_NE(NavrelioOpen("Local Printer", nullptr), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Write({1, 2, 3}));
    EXPECT_EQ(peer.Receive(3), (Bytes{1, 2, 3}));
    peer.Send({9, 8});
    Bytes buffer(4);
    uint32_t read = 0;
    EXPECT_EQ(NavrelioRead(buffer.data(), 4, &read, 200), 0);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 8);
}

TEST_F(NavrelioPort, UsbPrinterTransportReadsAndWritesACharacterDevice) {
    // A pseudo-terminal in raw mode stands in for /dev/usb/lpN: a character device that
    // passes bytes unchanged.
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    Queues({{"USB Printer", std::string("usblp:") + slaveName}});
    ASSERT_NE(NavrelioOpen("USB Printer", nullptr), 0);

    ASSERT_TRUE(Write({0x1B, 0x69, 0x46, 0x53, 0x00, 0xFF}));
    Bytes got(6);
    size_t have = 0;
    const auto start = Clock::now();
    while (have < got.size() && MsSince(start) < 2000) {
        const ssize_t n = ::read(master, got.data() + have, got.size() - have);
        if (n > 0) have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, (Bytes{0x1B, 0x69, 0x46, 0x53, 0x00, 0xFF}));

    const Bytes reply = {0x81, 0x20, 0x56, 0x00, 0x0A};
    ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    Bytes buffer(8);
    uint32_t read = 0;
    EXPECT_EQ(NavrelioRead(buffer.data(), 8, &read, 300), 0);
    EXPECT_EQ(read, 5u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buffer.begin()));
    ::close(slave);
    ::close(master);
}

}  // namespace

namespace {

// A program that has just listed the queues hands over a port: the next open of exactly that
// name takes it, asking the spooler nothing, once; it goes as soon as another name is opened.
// Only a listed port that does not open sends the open to the spooler, whose answer decides.
TEST_F(NavrelioPort, AListedPortServesTheNextOpenOfThatNameOnly) {
    LoopbackPeer listed = LoopbackPeer::Tcp();
    LoopbackPeer spoolers = LoopbackPeer::Tcp();
    ASSERT_TRUE(listed.Listening());
    ASSERT_TRUE(spoolers.Listening());
    std::string refusedPort;
    {
        LoopbackPeer gone = LoopbackPeer::Tcp();
        refusedPort = gone.PortName();
    }
    // The spooler knows "Moved" at another port than the listing did, and "Gone" not at all.
    Queues({{"Moved", spoolers.PortName()}, {"Dead", refusedPort}});

    ASSERT_NE(NavrelioUseListedPort("Gone", listed.PortName().c_str()), 0);
    ASSERT_NE(NavrelioOpen("Gone", nullptr), 0) << NavrelioLastError();
    ASSERT_TRUE(listed.Accept());
    EXPECT_EQ(NavrelioOpen("Gone", nullptr), 0) << "only once";
    EXPECT_EQ(NavrelioLastErrorCode(), NAVRELIO_CAUSE_NO_QUEUE);

    ASSERT_NE(NavrelioUseListedPort("Moved", listed.PortName().c_str()), 0);
    ASSERT_NE(NavrelioOpen("Moved", nullptr), 0);
    ASSERT_TRUE(listed.Accept());
    ASSERT_TRUE(Write({0x1B, 0x40}));
    EXPECT_EQ(listed.Receive(2), (Bytes{0x1B, 0x40}));

    // Given for another name, or taken back, it opens nothing.
    ASSERT_NE(NavrelioUseListedPort("Gone", listed.PortName().c_str()), 0);
    ASSERT_NE(NavrelioOpen("Moved", nullptr), 0);
    ASSERT_TRUE(spoolers.Accept());
    EXPECT_EQ(NavrelioOpen("Gone", nullptr), 0);
    ASSERT_NE(NavrelioUseListedPort("Gone", listed.PortName().c_str()), 0);
    ASSERT_NE(NavrelioUseListedPort("Gone", nullptr), 0);
    EXPECT_EQ(NavrelioOpen("Gone", nullptr), 0);
    EXPECT_EQ(NavrelioUseListedPort(std::string(260, 'a').c_str(), "socket://x"), 0);
    EXPECT_EQ(NavrelioUseListedPort(nullptr, "socket://x"), 0);

    // A listed port where nothing answers: the queue removed since is an unknown printer, the
    // queue moved is opened where the spooler says now, the queue still there fails as its
    // port does.
    const std::pair<std::string, int> cases[] = {{"Gone", NAVRELIO_CAUSE_NO_QUEUE},
                                                 {"Moved", NAVRELIO_CAUSE_NONE},
                                                 {"Dead", NAVRELIO_CAUSE_REFUSED}};
    for (const auto& [name, cause] : cases) {
        ASSERT_NE(NavrelioUseListedPort(name.c_str(), refusedPort.c_str()), 0);
        EXPECT_EQ(NavrelioOpen(name.c_str(), nullptr) != 0, cause == NAVRELIO_CAUSE_NONE) << name;
        EXPECT_EQ(NavrelioLastErrorCode(), cause) << name << ": " << NavrelioLastError();
    }
    ASSERT_TRUE(spoolers.Accept());
}

}  // namespace
