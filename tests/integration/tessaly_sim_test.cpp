// Tessaly and Navrelio, as shipped (libtessaly.so, libnavrelio.so), against the printer
// simulator over loopback, with the printer found through a fresh system root's spooler.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tessaly/tessaly.h"
#include "testsupport/printer_sim_process.h"
#include "testsupport/temp_system_root.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using testsupport::PrinterSimProcess;
using testsupport::ReadFileBytes;

// Calls the library in-process and compares what it sends and receives with the files in the
// simulator's store folder. The transfer, status and command calls take no printer handle: they
// act on the printer TRInitPrinter opened, so StartPrinter has to run first in each test. The
// opening tests cover a full round trip, a large file and a failed open. The parameterised test
// then runs one operation per injected fault, checking its code, its duration and that the printer
// still answers afterwards.
constexpr uint16_t kProduct = 0x2049;
constexpr const char* kQueue = "LS-820 Sim";

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Needs four bytes from at onwards. The top byte is widened to unsigned before its shift because a
// shift by 24 could reach the sign bit of int; 10 27 00 00 gives 0x2710, or 10000.
uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Header and data are kept apart because the send calls take them as separate buffers; Whole joins
// them into the form the store and a receive use.
struct PrinterFile {
    Bytes header;
    Bytes data;
    Bytes Whole() const {
        Bytes whole = header;
        whole.insert(whole.end(), data.begin(), data.end());
        return whole;
    }
};

// headerLength must be at least 20, as the data length fills bytes 16 to 19. The filler goes in
// first and the fields overwrite it, so the order of these writes matters. The same arguments give
// the same file each time.
PrinterFile MakeFile(uint8_t headerLength, uint32_t dataLength, uint8_t seed) {
    PrinterFile file;
    file.header.resize(headerLength);
    for (size_t i = 0; i < headerLength; ++i) file.header[i] = static_cast<uint8_t>(seed + i);
    file.header[1] = headerLength;
    file.header[2] = kProduct & 0xFF;
    file.header[3] = kProduct >> 8;
    file.header[7] = 1;
    for (int i = 0; i < 4; ++i) file.header[16 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
    file.data.resize(dataLength);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : file.data) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of this kind of generator repeat quickly:
        // the lowest one merely alternates. Varied data lets a lost or repeated window show up in
        // a byte comparison.
        byte = static_cast<uint8_t>(x >> 16);
    }
    return file;
}

// Global because the progress callback is handed a percentage and nothing else, so it has no way
// to reach the fixture. It keeps growing across sends until a test clears it.
std::vector<uint32_t> g_progress;
int32_t RecordProgress(uint32_t percent) {
    g_progress.push_back(percent);
    return 1;
}

// The sending, listing and status helpers are static: they reach the printer through the library's
// own open printer, not through the fixture's members.
class TessalyAgainstSimulator : public ::testing::Test {
  protected:
    // Starts a simulated printer with these extra options and opens it through Tessaly.
    void StartPrinter(std::vector<std::string> args) {
        // The product id is passed in decimal, 8265 for 0x2049, and goes ahead of the test's own
        // options.
        args.insert(args.begin(), {"--product-id", std::to_string(kProduct)});
        m_sim = std::make_unique<PrinterSimProcess>(args);
        ASSERT_TRUE(m_sim->Started());
        // Written once the simulator is up, since the queue's port is the simulator's. The queue
        // name must equal the one given to TRInitPrinter below.
        m_root.WriteSpooler(std::string(R"({"queues": [{"name": ")") + kQueue + R"(", "port": ")" +
                            m_sim->PortName() +
                            R"(", "driver": "Velmora LS-820", "attributes": 2048}],
                                "drivers": [{"name": "Velmora LS-820",
                                             "monitor": "Lumetta Monitor"}]})");
        uint8_t portInfo[10] = {};
        ASSERT_EQ(TRInitPrinter(kQueue, portInfo), TR_OK);
    }

    static void ExpectStatusWorks() {
        // Starts zeroed, so the field checks below can't pass on leftover bytes.
        StatusReply reply{};
        ASSERT_EQ(TRGetStatus(&reply, 1000), TR_OK);
        EXPECT_EQ(reply.replyType, 0x81);
        EXPECT_EQ(reply.replyLength, 0x20);
        EXPECT_EQ(reply.makerCode, 0x56);
        EXPECT_EQ(TRStatusProductId(&reply), kProduct);
    }

    // Sends through the Ex call with the header's true length, and with RecordProgress, so each
    // send adds to g_progress. Without a reply from the caller, a scratch one takes its place.
    static int32_t SendEx(const PrinterFile& file, uint32_t timeoutMs = 10000,
                          StatusReply* reply = nullptr) {
        const uint32_t size = static_cast<uint32_t>(file.data.size());
        StatusReply scratch{};
        return TRSendFileEx(file.header.data(), static_cast<uint32_t>(file.header.size()),
                            file.data.data(), &size, reply != nullptr ? reply : &scratch, timeoutMs,
                            RecordProgress);
    }

    // The printer's list, 64- or 128-byte entries.
    static std::vector<Bytes> List(bool ex) {
        uint32_t count = 0;
        const auto list = ex ? TRGetFileListEx : TRGetFileList;
        const size_t entrySize = ex ? 128 : 64;
        // A null buffer asks for the count alone, answered by TR_COUNT_READY; the second call
        // fills the entries and answers TR_OK. The checks are EXPECT because ASSERT can't be used
        // in a function that returns a value.
        EXPECT_EQ(list(nullptr, &count, 2000), TR_COUNT_READY);
        Bytes all(count * entrySize + 1);
        if (count != 0) {
            EXPECT_EQ(list(all.data(), &count, 2000), TR_OK);
        }
        std::vector<Bytes> entries;
        for (uint32_t i = 0; i < count; ++i) {
            // Cuts out entry i as its own copy: with 64-byte entries, entry 1 is bytes 64 to 127.
            entries.emplace_back(all.begin() + static_cast<long>(i * entrySize),
                                 all.begin() + static_cast<long>((i + 1) * entrySize));
        }
        return entries;
    }

    // The number is padded to three digits, so slot 1 is 001.vx3.
    std::filesystem::path Stored(int slot) const {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.vx3", slot);
        return m_sim->StoreFolder() / name;
    }

    testsupport::TempSystemRoot m_root;
    std::unique_ptr<PrinterSimProcess> m_sim;
};

TEST_F(TessalyAgainstSimulator, SendListReceiveAndDeleteCarryFilesByteForByte) {
    // With 4000-byte windows the 10000 data bytes need three, the last of 2000, so the send has to
    // carry on across window replies.
    StartPrinter({"--window", "4000"});
    ExpectStatusWorks();

    // The Ex form sends the header with its extension; the plain form 64 bytes.
    const PrinterFile extended = MakeFile(96, 10000, 7);
    const PrinterFile plain = MakeFile(64, 3000, 9);
    // Drops percentages left by earlier sends in this process, which would otherwise be mistaken
    // for this send's first value.
    g_progress.clear();
    StatusReply last{};
    ASSERT_EQ(SendEx(extended, 10000, &last), TR_OK);
    EXPECT_EQ(last.ackFlag, 1);
    EXPECT_EQ(TRStatusWindowSize(&last), 0u);
    // Must be an ASSERT: front and back on an empty vector are undefined.
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.front(), 0u);
    EXPECT_EQ(g_progress.back(), 100u);
    const uint32_t plainSize = static_cast<uint32_t>(plain.data.size());
    ASSERT_EQ(TRSendFile(plain.header.data(), plain.data.data(), &plainSize, &last, 10000, nullptr),
              TR_OK);
    EXPECT_EQ(ReadFileBytes(Stored(1)), extended.Whole());
    EXPECT_EQ(ReadFileBytes(Stored(2)), plain.Whole());

    const auto entries = List(false);
    const auto entriesEx = List(true);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entriesEx.size(), 2u);
    EXPECT_EQ(Le32(entries[0], 16), 10000u);
    EXPECT_EQ(Le32(entries[1], 16), 3000u);

    // Each entry, handed back, names its file for a receive: header and data as sent.
    {
        // The entry's value at offset 8 covers header and data together, 10096 here, while the one
        // at offset 16 is the data alone, 10000. A buffer sized from offset 16 would be too small
        // for the whole file.
        Bytes back(Le32(entriesEx[0], 8));
        const uint32_t size = static_cast<uint32_t>(back.size());
        StatusReply reply{};
        ASSERT_EQ(TRReceiveFileEx(entriesEx[0].data(), 128, back.data(), &size, &reply, 10000,
                                  RecordProgress),
                  TR_OK);
        EXPECT_EQ(back, extended.Whole());
    }
    {
        Bytes back(Le32(entries[1], 8));
        const uint32_t size = static_cast<uint32_t>(back.size());
        StatusReply reply{};
        ASSERT_EQ(TRReceiveFile(entries[1].data(), back.data(), &size, &reply, 10000, nullptr),
                  TR_OK);
        EXPECT_EQ(back, plain.Whole());
    }

    ASSERT_EQ(TRDeleteFile(entries[0].data(), 2000), TR_OK);
    EXPECT_FALSE(std::filesystem::exists(Stored(1)));
    const auto remaining = List(false);
    ASSERT_EQ(remaining.size(), 1u);
    // The survivor keeps the first byte it had before the delete, so entries listed earlier still
    // name the right file.
    EXPECT_EQ(remaining[0][0], entries[1][0]);
    EXPECT_EQ(TRDeleteFile(entries[0].data(), 2000), TR_ERR_PRINTER) << "already deleted";

    // Mode change, restart (the printer drops the line), and the next open works.
    EXPECT_EQ(TRCmdModeChange(5000), TR_OK);
    EXPECT_EQ(TRCmdReStart(5000), TR_OK);
    ASSERT_EQ(TRInitPrinter(kQueue, nullptr), TR_OK);
    ExpectStatusWorks();
}

TEST_F(TessalyAgainstSimulator, LargeFileInOddWindowsArrivesWhole) {
    StartPrinter({"--window", "1000"});
    // 1048576 data bytes make 1048 full windows of 1000 and a last one of 576, so the file ends
    // partway through a window.
    const PrinterFile file = MakeFile(128, 1u << 20, 3);
    ASSERT_EQ(SendEx(file, 60000), TR_OK);
    EXPECT_EQ(ReadFileBytes(Stored(1)), file.Whole());
}

TEST_F(TessalyAgainstSimulator, UnknownPrinterFailsToOpenAndTheEarlierOneIsLetGo) {
    StartPrinter({});
    EXPECT_EQ(TRInitPrinter("No Such Printer", nullptr), TR_ERR_OPEN);
    // Nothing meant for the unknown printer reaches the one opened before.
    StatusReply reply{};
    EXPECT_EQ(TRGetStatus(&reply, 1000), TR_ERR_NOT_INIT);
    EXPECT_EQ(SendEx(MakeFile(64, 100, 1)), TR_ERR_NOT_INIT);
    EXPECT_TRUE(std::filesystem::is_empty(m_sim->StoreFolder()));
    uint8_t portInfo[10] = {};
    ASSERT_EQ(TRInitPrinter(kQueue, portInfo), TR_OK);
    ExpectStatusWorks();
}

// ---- Injected faults: the right code within the caller's budget, and the next command works.

enum class Op { Send, Status, ModeChange, List, Delete, Receive };

// One row of the fault table. budgetMs is both the timeout handed to the library and the base of
// the limit on elapsed time.
struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;
    Op op;
    int32_t expected;
    uint32_t budgetMs;
    bool lasting = false;  // a state of the printer, not a fault that strikes once
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FaultCase's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class TessalyFault : public TessalyAgainstSimulator,
                     public ::testing::WithParamInterface<FaultCase> {};

// One window of 1500 bytes (three chunks) per reply; a 4000-byte file takes three windows.
constexpr const char* kWindow = "1500";

TEST_P(TessalyFault, EndsWithItsCodeInTimeAndTheNextCommandWorks) {
    const FaultCase& c = GetParam();
    std::vector<std::string> args = c.simArgs;
    args.insert(args.end(), {"--window", kWindow});
    StartPrinter(args);
    const PrinterFile file = MakeFile(80, 4000, 5);

    // Delete and receive need a stored file; its send meets no fault of theirs.
    if (c.op == Op::Delete || c.op == Op::Receive) {
        ASSERT_EQ(SendEx(file), TR_OK);
    }

    // Taken after the preparatory send, so only the operation under test counts against its
    // budget.
    const auto start = Clock::now();
    int32_t result = -1;
    switch (c.op) {
        case Op::Send:
            result = SendEx(file, c.budgetMs);
            break;
        case Op::Status: {
            StatusReply reply{};
            result = TRGetStatus(&reply, c.budgetMs);
            break;
        }
        case Op::ModeChange:
            result = TRCmdModeChange(c.budgetMs);
            break;
        case Op::List: {
            uint32_t count = 0;
            result = TRGetFileList(nullptr, &count, c.budgetMs);
            // A failed count keeps its own code as the result; the entries are fetched only once
            // the count is known.
            if (result == TR_COUNT_READY) {
                Bytes entries(count * 64);
                result = TRGetFileList(entries.data(), &count, c.budgetMs);
            }
            break;
        }
        case Op::Delete: {
            // Built by hand rather than listed: byte 0 names file 1, the one just sent, and byte 1
            // gives the entry's length. Going without a list call keeps the timing to the delete
            // alone.
            Bytes entry(64, 0);
            entry[0] = 1;
            entry[1] = 64;
            result = TRDeleteFile(entry.data(), c.budgetMs);
            break;
        }
        case Op::Receive: {
            Bytes request(64, 0);
            request[0] = 1;
            request[1] = 64;
            // Room for header and data: 80 + 4000 = 4080 bytes.
            Bytes back(file.Whole().size());
            const uint32_t size = static_cast<uint32_t>(back.size());
            StatusReply reply{};
            result = TRReceiveFile(request.data(), back.data(), &size, &reply, c.budgetMs, nullptr);
            break;
        }
    }
    const auto elapsed = MsSince(start);
    EXPECT_EQ(result, c.expected);
    // A single read may run its own 2000 ms past the budget, never more.
    EXPECT_LE(elapsed, static_cast<long long>(c.budgetMs) + 2500) << "took " << elapsed << " ms";

    // No TRInitPrinter comes first, so even after a dropped line the library has to get through to
    // the printer by itself.
    ExpectStatusWorks();
    // An offline printer would refuse the second send as well, so lasting cases stop here.
    if (c.op == Op::Send && !c.lasting) {
        // Faults strike once: the same file now goes through whole.
        ASSERT_EQ(SendEx(file), TR_OK);
        // Looking in slot 1 also requires that the failed attempt did not use up a file number.
        EXPECT_EQ(ReadFileBytes(Stored(1)), file.Whole());
    }
}

std::vector<std::string> Fault(const char* fault) {
    return {"--fault", fault};
}

// For sends, the expected code follows how far the exchange got: a stall, short reply or drop at
// the header ends in TR_ERR_READ, while one at a window or the final reply ends in TR_ERR_TIMEOUT,
// and a refusal gives TR_ERR_PRINTER at either stage. drop_inside_header cuts the line after 30
// bytes, inside the 80-byte header, and so counts as a header fault. late_status stalls 1500 ms
// against a budget of 1000. The names become part of the test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, TessalyFault,
    ::testing::Values(
        FaultCase{"refuse_header", Fault("refuse@header"), Op::Send, TR_ERR_PRINTER, 10000},
        FaultCase{"refuse_window", Fault("refuse@window:2"), Op::Send, TR_ERR_PRINTER, 10000},
        FaultCase{"garble_final", Fault("garble@final"), Op::Send, TR_ERR_PRINTER, 10000},
        FaultCase{"zero_window", Fault("zero-window@window:1"), Op::Send, TR_ERR_TIMEOUT, 10000},
        FaultCase{"stall_header", Fault("stall@header"), Op::Send, TR_ERR_READ, 10000},
        FaultCase{"stall_window", Fault("stall@window:1"), Op::Send, TR_ERR_TIMEOUT, 3000},
        FaultCase{"short_header", Fault("short@header"), Op::Send, TR_ERR_READ, 10000},
        FaultCase{"short_final", Fault("short@final"), Op::Send, TR_ERR_TIMEOUT, 3000},
        FaultCase{"drop_header", Fault("drop@header"), Op::Send, TR_ERR_READ, 10000},
        FaultCase{"drop_window", Fault("drop@window:2"), Op::Send, TR_ERR_TIMEOUT, 3000},
        FaultCase{"drop_inside_header", {"--drop-after-bytes", "30"}, Op::Send, TR_ERR_READ, 10000},
        FaultCase{"offline", {"--offline"}, Op::Send, TR_ERR_PRINTER, 10000, true},
        FaultCase{"late_status",
                  {"--fault", "stall@status", "--stall-ms", "1500"},
                  Op::Status,
                  TR_ERR_READ,
                  1000},
        FaultCase{"short_status", Fault("short@status"), Op::Status, TR_ERR_READ, 1000},
        FaultCase{"drop_status", Fault("drop@status"), Op::Status, TR_ERR_READ, 1000},
        FaultCase{"refuse_mode", Fault("refuse@mode"), Op::ModeChange, TR_ERR_PRINTER, 5000},
        FaultCase{"short_mode", Fault("short@mode"), Op::ModeChange, TR_ERR_WRITE, 3000},
        FaultCase{"short_list", Fault("short@list"), Op::List, TR_ERR_READ, 1000},
        FaultCase{"refuse_delete", Fault("refuse@delete"), Op::Delete, TR_ERR_PRINTER, 2000},
        FaultCase{"refuse_receive", Fault("refuse@receive-header"), Op::Receive, TR_ERR_PRINTER,
                  5000},
        FaultCase{"zero_window_receive", Fault("zero-window@receive-window:1"), Op::Receive,
                  TR_ERR_TIMEOUT, 5000}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
