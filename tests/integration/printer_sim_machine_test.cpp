// The simulator's protocol machine, driven byte by byte without sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fault_plan.h"
#include "link_pacer.h"
#include "printer_state.h"
#include "protocol_machine.h"
#include "wire.h"

namespace printersim {
namespace {

using Bytes = std::vector<uint8_t>;

// The model that Line gives its printer and Header writes by default. The two must agree, or the
// printer refuses the file.
constexpr uint16_t kProduct = 0x2049;

// Three fixed bytes and a letter. In the tests below S asks for the status, D sends a file, U
// receives one, L and l list, R deletes, M changes the mode and m restarts.
Bytes Command(uint8_t letter) {
    return {0x1B, 0x69, 0x46, letter};
}

// The form of a chunk length on the line, lowest byte first: 512 becomes 00 02 00 00.
Bytes Le32(uint32_t value) {
    Bytes bytes(4);
    WriteLe32(bytes, 0, value);
    return bytes;
}

// Fills the header with a counting pattern so a misplaced byte shows, then sets the fields the
// printer reads: its own length in byte 1, the model at 2 and the data length at 16. headerLength
// must be at least 20, since that last field ends at byte 19. Byte 0 keeps the pattern unless the
// caller puts a slot there.
Bytes Header(uint32_t dataLength, uint8_t headerLength = 64, uint16_t model = kProduct) {
    Bytes header(headerLength);
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
    header[1] = headerLength;
    WriteLe16(header, 2, model);
    header[7] = 3;
    WriteLe32(header, 16, dataLength);
    return header;
}

// Gives 3, 10, 17 and so on, which repeats every 256 bytes. A test that must notice whole blocks
// out of place makes its own bytes instead.
Bytes Data(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return data;
}

// Takes the left side by value, so the caller's bytes stay as they were while commands, headers
// and data are strung together.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One connection to a printer, with everything the printer sent so far.
struct Line {
    explicit Line(PrinterConfig config = {})
        : state(WithDefaults(config)), machine(state, nullptr) {}

    // Sets the product whatever the caller chose, so that Header's default model is accepted. It
    // is static because one test builds a PrinterState without a Line.
    static PrinterConfig WithDefaults(PrinterConfig config) {
        config.productId = kProduct;
        return config;
    }

    // Returns just what these bytes set off. An empty result means that the printer is still
    // waiting for more, or that it dropped them.
    Bytes Send(const Bytes& bytes) {
        machine.Feed(bytes);
        return Take();
    }
    // Joins the waiting emissions into one run of bytes. A close is remembered for good and the
    // last delay other than 0 is kept; nothing is really waited for or closed, so a stall costs
    // the tests no time.
    Bytes Take() {
        Bytes out;
        for (const auto& emission : machine.TakeEmissions()) {
            out.insert(out.end(), emission.bytes.begin(), emission.bytes.end());
            if (emission.closeAfter) closed = true;
            if (emission.delayMs != 0) delayMs = emission.delayMs;
        }
        return out;
    }
    // Sends data in chunks of at most 512 bytes, each after its length, as the host does.
    Bytes SendChunks(const Bytes& data, size_t from, size_t count) {
        Bytes out;
        // A count of 1300 goes out as chunks of 512, 512 and 276. A count of 0 sends nothing and
        // returns an empty result.
        for (size_t at = from; at < from + count; at += kMaxChunk) {
            const size_t n = std::min<size_t>(kMaxChunk, from + count - at);
            Bytes piece = Le32(static_cast<uint32_t>(n));
            piece.insert(piece.end(), data.begin() + static_cast<long>(at),
                         data.begin() + static_cast<long>(at + n));
            // Output is collected after every chunk, so a reply that came before the end of the
            // window would make the result too long and be noticed.
            out = out + Send(piece);
        }
        return out;
    }

    // Must stay ahead of machine: members are built in the order of declaration, and machine is
    // built on state. It keeps using it, so faults and folders added to state later still take
    // effect.
    PrinterState state;
    ProtocolMachine machine;
    bool closed = false;
    uint32_t delayMs = 0;
};

uint8_t Ack(const Bytes& reply) {
    // at() throws on a reply too short to hold the flag, so a missing reply fails the test instead
    // of reading past the end.
    return reply.at(kAckOffset);
}
uint32_t Window(const Bytes& reply) {
    return ReadLe32(reply, kWindowOffset);
}

// Sends a whole file in the windows the printer grants; returns every reply, in order.
std::vector<Bytes> SendFile(Line& line, const Bytes& header, const Bytes& data) {
    std::vector<Bytes> replies;
    Bytes reply = line.Send(Command('D') + header);
    replies.push_back(reply);
    size_t sent = 0;
    // Stops on a reply of the wrong length, a refusal or a window of 0. Reply 0 therefore answers
    // the header and reply n the nth window, which the fault table relies on.
    while (reply.size() == kReplyLength && Ack(reply) == 1 && Window(reply) != 0) {
        // Never sends past the end of the data. If the printer granted more after the last byte,
        // nothing would be sent, and the empty reply would end the loop.
        const size_t window = std::min<size_t>(Window(reply), data.size() - sent);
        reply = line.SendChunks(data, sent, window);
        sent += window;
        replies.push_back(reply);
    }
    return replies;
}

// Receives a stored file in the windows the printer grants, chunks of at most 512 bytes.
Bytes ReceiveFile(Line& line, uint8_t slot) {
    // The request is a header of 64 bytes whose first byte names the slot wanted.
    Bytes request = Header(0);
    request[0] = slot;
    const Bytes first = line.Send(Command('U') + request);
    Bytes received;
    // A refusal gives an empty result, which callers can tell from a stored file because even one
    // without data returns its header.
    if (first.size() != kReplyLength || Ack(first) != 1) return received;
    uint32_t window = Window(first);
    while (window != 0) {
        // The host asks for n bytes and gets them; behind the last chunk of a window the printer
        // adds the reply with the next one. For a window of 700 the requests are 512 and 188, and
        // the second answer is 188 bytes plus a reply.
        for (uint32_t left = window; left != 0;) {
            const uint32_t n = std::min(left, kMaxChunk);
            const Bytes out = line.Send(Le32(n));
            left -= n;
            const size_t expected = n + (left == 0 ? kReplyLength : 0);
            EXPECT_EQ(out.size(), expected);
            // An answer of the wrong length fails the test and ends the loop; without this the
            // copy below could read past out.
            if (out.size() != expected) return received;
            received.insert(received.end(), out.begin(), out.begin() + n);
            if (left == 0) {
                const Bytes reply(out.begin() + n, out.end());
                EXPECT_EQ(Ack(reply), 1);
                window = Window(reply);
            }
        }
    }
    return received;
}

TEST(PrinterSimMachine, StatusReplyCarriesIdentityWindowAndOfflineState) {
    PrinterConfig config;
    config.window = 4096;
    Line online(config);
    const Bytes reply = online.Send(Command('S'));
    ASSERT_EQ(reply.size(), kReplyLength);
    EXPECT_EQ(reply[0], 0x81);
    EXPECT_EQ(reply[1], 0x20);
    EXPECT_EQ(reply[2], 0x56);
    EXPECT_EQ(ReadLe16(reply, 3), kProduct);
    EXPECT_EQ(Ack(reply), 1);
    EXPECT_EQ(Window(reply), 4096u);
    EXPECT_EQ(reply[8], 0);

    // Line took its own copy of the configuration, so this change does not reach the printer that
    // is online.
    config.offline = true;
    Line offline(config);
    const Bytes refused = offline.Send(Command('S'));
    ASSERT_EQ(refused.size(), kReplyLength);
    // Bit 0 of byte 8 marks the printer as offline; for the online printer the whole byte was 0.
    EXPECT_EQ(refused[8] & 0x01, 0x01);
    EXPECT_NE(Ack(refused), 1);
    const auto replies = SendFile(offline, Header(100), Data(100));
    // A single reply: the file is refused at its header, so no data is sent.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(Ack(replies[0]), 1);
}

TEST(PrinterSimMachine, SendFollowsTheGrantedWindowsAndStoresHeaderAndData) {
    struct Case {
        uint32_t window;
        size_t size;
        // With a window of 512, 1300 bytes are granted as 512, 512 and 276; a window of 4096
        // grants all 1300 at once. The closing 0 says the file is complete.
        std::vector<uint32_t> grants;  // window of every reply, the last one 0
    };
    const Case cases[] = {
        {4096, 1300, {1300, 0}},
        {512, 1300, {512, 512, 276, 0}},
        {1000, 2000, {1000, 1000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        PrinterConfig config;
        config.window = c.window;
        Line line(config);
        // 80 bytes, longer than the plain 64, so the printer has to go by the length byte to know
        // where the header ends.
        const Bytes header = Header(static_cast<uint32_t>(c.size), 80);
        const Bytes data = Data(c.size);
        const auto replies = SendFile(line, header, data);
        std::vector<uint32_t> grants;
        for (const auto& reply : replies) {
            ASSERT_EQ(reply.size(), kReplyLength);
            EXPECT_EQ(Ack(reply), 1);
            grants.push_back(Window(reply));
        }
        EXPECT_EQ(grants, c.grants);
        // Slots count from 1, and the first file sent takes the first one.
        const StoredFile* stored = line.state.store.Find(1);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->header, header);
        EXPECT_EQ(Bytes(stored->data.begin(), stored->data.end()), data);
        // The line is ready for the next command.
        EXPECT_EQ(line.Send(Command('S')).size(), kReplyLength);
    }
}

// The host's bytes for one send into windows of `window`, chunks of `chunk` bytes, split where
// a host waits for a reply (after the header, after each window); `cut` replaces the chunk
// length at that data offset (a command, a length 0) and ends the send there.
std::vector<Bytes> HostTurns(const Bytes& header, const Bytes& data, size_t window, size_t chunk,
                             std::optional<std::pair<size_t, Bytes>> cut = std::nullopt) {
    std::vector<Bytes> turns = {Command('D') + header};
    // For 5000 bytes, a window of 2000 and chunks of 512, the first two windows each carry 512,
    // 512, 512 and 464 bytes and the last one 512 and 488. Chunks start afresh with each window.
    for (size_t start = 0; start < data.size(); start += window) {
        const size_t end = std::min(data.size(), start + window);
        Bytes turn;
        for (size_t at = start; at < end; at += chunk) {
            // The cut takes effect where a chunk starts exactly at its offset. With chunks of 512,
            // offset 1024 is the third chunk, so two whole chunks go out before the replaced
            // length.
            if (cut && cut->first == at) {
                turns.push_back(turn + cut->second);
                // The status command after a cut brings into the comparison whether and when the
                // line listens to commands again.
                turns.push_back(Command('S'));
                return turns;
            }
            const size_t n = std::min(chunk, end - at);
            turn = turn + Le32(static_cast<uint32_t>(n)) +
                   Bytes(data.begin() + static_cast<long>(at),
                         data.begin() + static_cast<long>(at + n));
        }
        turns.push_back(turn);
    }
    turns.push_back(Command('S'));
    return turns;
}

TEST(PrinterSimMachine, DataCopiedAfterTheReplyTakesTheBytesExactlyAsFeedDoes) {
    // The same host bytes, once through Feed and once fed with copyLater in reads of every
    // size (a length split across reads too), must give the same replies and the same file,
    // though each read's buffer is overwritten as soon as its copies are flushed. Some reads
    // are fed at once between deferred ones, which must not put the data out of order.
    const Bytes header = Header(5000);
    const Bytes data = Data(5000);
    struct Case {
        const char* name;
        size_t chunk;
        std::optional<std::pair<size_t, Bytes>> cut;
    };
    const Case cases[] = {
        {"regular chunks", 512, std::nullopt},
        {"small chunks", 100, std::nullopt},
        {"a command in place of a length", 512, std::pair<size_t, Bytes>{2048, Command('S')}},
        {"a length of 0", 512, std::pair<size_t, Bytes>{1024, Le32(0)}},
        {"a length beyond the window", 512, std::pair<size_t, Bytes>{1536, Le32(513)}},
    };
    for (const auto& c : cases) {
        const auto turns = HostTurns(header, data, 2000, c.chunk, c.cut);
        PrinterConfig config;
        config.window = 2000;
        Line fed(config);
        Bytes expected;
        // The yardstick: whole turns through plain Feed, with every reply joined in order.
        for (const Bytes& turn : turns) expected = expected + fed.Send(turn);
        const StoredFile* expectedFile = fed.state.store.Find(1);
        for (const size_t readSize :
             {size_t{1}, size_t{3}, size_t{517}, size_t{700}, size_t{65536}}) {
            for (const bool mixed : {false, true}) {
                const std::string name = std::string(c.name) + ", reads of " +
                                         std::to_string(readSize) + (mixed ? ", mixed" : "");
                Line later(config);
                Bytes replies;
                // The machine may still point into these reads. Growing the outer vector moves the
                // inner ones without moving their bytes, so such pointers stay valid until the
                // buffers are cleared.
                std::vector<Bytes> buffers;  // reads whose data may still be copied from
                size_t reads = 0;
                for (const Bytes& stream : turns) {
                    // Counting reads in the loop header keeps the count right when the body leaves
                    // early with continue.
                    for (size_t at = 0; at < stream.size(); ++reads) {
                        const size_t n = std::min(readSize, stream.size() - at);
                        buffers.emplace_back(stream.begin() + static_cast<long>(at),
                                             stream.begin() + static_cast<long>(at + n));
                        at += n;
                        // In the mixed runs reads 1, 4, 7 and so on are copied at once, while the
                        // ones around them are deferred.
                        const bool now = mixed && reads % 3 == 1;
                        later.machine.Feed(buffers.back(), !now);
                        // As the server does: the reply goes out before the data is copied.
                        replies = replies + later.Take();
                        // Mixed runs flush after reads 4, 9, 14 and so on, so several reads can be
                        // waiting together; the other runs flush after each read.
                        if (mixed && reads % 5 != 4) continue;
                        later.machine.FlushCopies();
                        // Data copied from these buffers after the flush would turn up as 0xEE in
                        // the stored file and fail the comparison.
                        for (Bytes& buffer : buffers) std::fill(buffer.begin(), buffer.end(), 0xEE);
                        buffers.clear();
                    }
                }
                EXPECT_EQ(replies, expected) << name;
                const StoredFile* file = later.state.store.Find(1);
                // A send that was cut short must leave no file in either printer; otherwise both
                // must have one.
                ASSERT_EQ(file != nullptr, expectedFile != nullptr) << name;
                if (file != nullptr) {
                    EXPECT_EQ(Bytes(file->data.begin(), file->data.end()), data) << name;
                    EXPECT_EQ(file->header, header) << name;
                }
            }
        }
    }
}

TEST(PrinterSimMachine, FixedSizeHeaderClaimingAnExtensionIsTakenAfterTheLineGoesQuiet) {
    Line line;
    // The length byte says 80, but only 64 bytes will arrive, so the printer is left waiting for
    // 16 more.
    Bytes header = Header(10, 80);
    header.resize(64);  // a plain send carries 64 bytes whatever the length byte says
    EXPECT_TRUE(line.Send(Command('D') + header).empty());
    // The machine offers a time after which silence counts as quiet. The test calls OnQuiet itself
    // instead of waiting for it.
    ASSERT_TRUE(line.machine.QuietNoticeMs().has_value());
    line.machine.OnQuiet();
    const Bytes reply = line.Take();
    ASSERT_EQ(reply.size(), kReplyLength);
    EXPECT_EQ(Ack(reply), 1);
    // The header was accepted as it stands, so the window covers the 10 bytes of data it
    // announces.
    EXPECT_EQ(Window(reply), 10u);
}

TEST(PrinterSimMachine, HostEndingATransferEarlyLeavesNothingStoredAndTheLineUsable) {
    const Bytes status = Command('S');
    struct Case {
        const char* name;
        Bytes afterHeaderReply;  // what the host sends once the header was accepted
    };
    const Case cases[] = {
        {"chunk length 0", Le32(512) + Data(512) + Le32(0)},
        {"new command inside a window", Le32(512) + Data(512) + status},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        const Bytes first = line.Send(Command('D') + Header(4000));
        ASSERT_EQ(Ack(first), 1);
        const Bytes out = line.Send(c.afterHeaderReply);
        EXPECT_EQ(line.state.store.Count(), 0u);
        // A command sent inside the window may already have its reply in out. If there was none, a
        // status is asked for now, so next holds a status reply in both cases.
        const Bytes next = out.empty() ? line.Send(status) : out;
        ASSERT_EQ(next.size(), kReplyLength);
        EXPECT_EQ(next[0], 0x81);
    }

    // Cancelled before the header: command D, then a chunk length of 0.
    Line cancelled;
    // Four zero bytes are far fewer than a header, yet they end the command. If the printer went
    // on waiting for the header, the status command that follows would be swallowed as part of it.
    EXPECT_TRUE(cancelled.Send(Command('D') + Le32(0)).empty());
    EXPECT_EQ(cancelled.Send(status).size(), kReplyLength);
}

TEST(PrinterSimMachine, ChunkBeyondTheWindowIsDroppedUntilTheLineIsQuiet) {
    PrinterConfig config;
    // Large enough for the 600 bytes sent below, so it is the chunk limit that is broken and not
    // the window.
    config.window = 1000;
    Line line(config);
    ASSERT_EQ(Ack(line.Send(Command('D') + Header(4000))), 1);
    // 600 bytes would break the protocol's 512-byte limit; what follows is not trusted.
    EXPECT_TRUE(line.Send(Le32(600) + Data(600) + Command('S')).empty());
    // Up to here even the status command was dropped along with the data; after the quiet notice
    // the same command is answered.
    line.machine.OnQuiet();
    EXPECT_EQ(line.Send(Command('S')).size(), kReplyLength);
    EXPECT_EQ(line.state.store.Count(), 0u);
}

TEST(PrinterSimMachine, ListReceiveAndDeleteWorkOnWhatWasSent) {
    PrinterConfig config;
    // Splits the 1500 bytes into windows of 700, 700 and 100, both when sending and when
    // receiving.
    config.window = 700;
    Line line(config);
    const Bytes header = Header(1500, 72);
    const Bytes data = Data(1500);
    SendFile(line, header, data);
    SendFile(line, Header(10), Data(10));

    // L lists entries of 64 bytes and l entries of 128; the fields checked below sit at the same
    // places in both.
    for (const size_t entryLength : {size_t{64}, size_t{128}}) {
        SCOPED_TRACE(entryLength);
        const Bytes list = line.Send(Command(entryLength == 64 ? 'L' : 'l') + Bytes{0});
        // A list is a count of two bytes followed by the entries, without the usual reply in
        // front.
        ASSERT_EQ(list.size(), 2 + 2 * entryLength);
        EXPECT_EQ(ReadLe16(list, 0), 2);
        const Bytes entry(list.begin() + 2, list.begin() + 2 + static_cast<long>(entryLength));
        EXPECT_EQ(entry[0], 1);
        // Byte 1 holds the length of the entry itself; the length of the file's header is in byte
        // 5.
        EXPECT_EQ(entry[1], entryLength);
        EXPECT_EQ(ReadLe16(entry, 2), kProduct);
        EXPECT_EQ(entry[5], 72);
        EXPECT_EQ(entry[7], 3);
        // Header and data together, 72 + 1500 = 1572, while offset 16 has the data alone.
        EXPECT_EQ(ReadLe32(entry, 8), 1572u);
        EXPECT_EQ(ReadLe32(entry, 16), 1500u);
        if (entryLength == 128) {
            // The long entry also carries the part of the header beyond 64 bytes, here its last 8.
            EXPECT_TRUE(std::equal(header.begin() + 64, header.end(), entry.begin() + 64));
        }
    }

    // Receive slot 1: the stored header and data, in the windows granted.
    EXPECT_EQ(ReceiveFile(line, 1), header + data);

    // Delete slot 1 with the entry as listed; a second delete finds nothing.
    Bytes entry(40, 0);
    // The short entry needs the slot in byte 0 and its own length in byte 1; the rest may stay 0.
    entry[0] = 1;
    entry[1] = 40;
    EXPECT_EQ(Ack(line.Send(Command('R') + entry)), 1);
    EXPECT_EQ(line.state.store.Find(1), nullptr);
    EXPECT_NE(Ack(line.Send(Command('R') + entry)), 1);
    // Deleting does not renumber: the second file keeps slot 2 after slot 1 is emptied.
    EXPECT_NE(line.state.store.Find(2), nullptr);
}

// With a store folder a file's data lives only there: written in blocks while it arrives,
// listed and received back from the folder, also by a printer started later on it.
TEST(PrinterSimMachine, WithAFolderFilesLiveThereAndAreServedBackFromIt) {
    char pattern[] = "/tmp/printer-sim-store-XXXXXX";
    // mkdtemp writes the real name over the X characters, so pattern has to be a writable array
    // and folder can be taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    PrinterConfig config;
    config.window = 65536;
    // Several blocks, the last window partly filled; no byte pattern that repeats within a
    // block, so a block written out of place shows.
    const Bytes header = Header((5u << 19) + 300, 72);
    // 5 << 19 is 2621440 bytes, exactly 40 windows of 65536; the extra 300 bytes make the partly
    // filled last one.
    Bytes data((5u << 19) + 300);
    uint32_t seed = 12345;
    // A simple generator with a fixed seed, so every run sends the same bytes. The upper bits are
    // used because the low ones of such a generator repeat after a few steps.
    for (auto& byte : data) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const Bytes small = Data(10);
    {
        // The braces end this printer before the folder is read directly and before another one is
        // started on it.
        Line line(config);
        std::string error;
        ASSERT_TRUE(line.state.store.AttachFolder(folder, &error)) << error;
        EXPECT_EQ(Ack(SendFile(line, header, data).back()), 1);
        EXPECT_EQ(Ack(SendFile(line, Header(10), small).back()), 1);
        // A file without data is complete with its header, and it still takes a slot and a file on
        // disk.
        EXPECT_EQ(Ack(SendFile(line, Header(0), {}).back()), 1);
        const auto files = line.state.store.Files();
        ASSERT_EQ(files.size(), 3u);
        EXPECT_TRUE(files[0]->data.empty());  // not held in memory
        EXPECT_EQ(ReceiveFile(line, 1), header + data);
        EXPECT_EQ(ReceiveFile(line, 2), Header(10) + small);
    }
    const auto onDisk = [&](uint8_t slot) {
        // On disk a file is its header with the data right behind it and nothing else, as the
        // comparisons below require.
        std::ifstream in(folder / FileStore::FileNameFor(slot), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(onDisk(1), header + data);
    EXPECT_EQ(onDisk(2), Header(10) + small);
    EXPECT_EQ(onDisk(3), Header(0));
    {
        Line restarted(config);
        std::string error;
        ASSERT_TRUE(restarted.state.store.AttachFolder(folder, &error)) << error;
        const Bytes list = restarted.Send(Command('L') + Bytes{0});
        ASSERT_EQ(list.size(), 2 + 3 * 64u);
        // Each offset is the 2 bytes of the count, 64 for every entry before, and 16 for the data
        // length within the entry.
        EXPECT_EQ(ReadLe32(list, 2 + 16), data.size());
        EXPECT_EQ(ReadLe32(list, 2 + 64 + 16), 10u);
        EXPECT_EQ(ReadLe32(list, 2 + 128 + 16), 0u);
        EXPECT_EQ(ReceiveFile(restarted, 1), header + data);
        EXPECT_EQ(ReceiveFile(restarted, 3), Header(0));
    }
    // A stored file cut short behind the printer's back is not served half.
    std::filesystem::resize_file(folder / FileStore::FileNameFor(1), 1000);
    {
        Line line(config);
        std::string error;
        ASSERT_TRUE(line.state.store.AttachFolder(folder, &error)) << error;
        // Slot 2 held 64 + 10 = 74 bytes when the folder was attached. It is cut after that, so
        // the length the printer knows no longer fits the file.
        std::filesystem::resize_file(folder / FileStore::FileNameFor(2), 70);
        // Slot 1 was cut before this printer started, so its length is taken from what is left: 72
        // bytes of header and 928 of data make the 1000.
        EXPECT_EQ(ReceiveFile(line, 1), Bytes(header.begin(), header.end()) +
                                            Bytes(data.begin(), data.begin() + 1000 - 72));
        // The refusal has to come with the first reply. An answer that broke off later would
        // already fail the length check inside ReceiveFile.
        EXPECT_TRUE(ReceiveFile(line, 2).empty());
    }
    std::filesystem::remove_all(folder);
}

TEST(PrinterSimMachine, RefusesFilesItCannotTake) {
    PrinterConfig full;
    full.capacity = 1;
    Line line(full);
    SendFile(line, Header(10), Data(10));
    // front() is the reply to the header, so the file is refused before any data is sent.
    EXPECT_NE(Ack(SendFile(line, Header(10), Data(10)).front()), 1) << "store full";

    Line other;
    EXPECT_NE(Ack(SendFile(other, Header(10, 64, 0x1111), Data(10)).front()), 1)
        << "file for another model";
    Bytes badLength = Header(10);
    // Still 64 bytes long, but its length byte now claims 20.
    badLength[1] = 20;
    EXPECT_NE(Ack(SendFile(other, badLength, Data(10)).front()), 1) << "header length 20";
    EXPECT_EQ(other.state.store.Count(), 0u);
}

TEST(PrinterSimMachine, InjectedFaultsStrikeOnceAtTheirStep) {
    struct Case {
        const char* fault;
        // 1400 bytes in windows of 512 go as 512, 512 and 376. Reply 0 answers the header, 1 to 3
        // the windows, and reply 3 is also the final one.
        size_t replyIndex;  // which reply of a 3-window send the fault spoils
        size_t replyBytes;  // bytes of that reply
        bool accepted;      // its ackFlag is 1
        uint32_t window;    // its window, when accepted
        bool closes;
    };
    const Case cases[] = {
        {"refuse@header", 0, 32, false, 0, false},
        {"refuse@window:2", 2, 32, false, 0, false},
        {"zero-window@window:1", 1, 32, true, 0, false},
        {"short@header", 0, 16, false, 0, false},
        {"garble@final", 3, 32, false, 0, false},
        {"stall@window:1", 1, 0, false, 0, false},
        {"drop@header", 0, 0, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        PrinterConfig config;
        config.window = 512;
        Line line(config);
        std::string error;
        const auto fault = ParseFault(c.fault, &error);
        ASSERT_TRUE(fault) << error;
        line.state.faults.Add(*fault);
        const Bytes data = Data(1400);
        const auto replies = SendFile(line, Header(1400), data);
        // SendFile stops at the first spoiled reply, so the number of replies tells at which step
        // the fault struck. A stall or a drop leaves an empty last reply.
        ASSERT_EQ(replies.size(), c.replyIndex + 1);
        const Bytes& spoiled = replies.back();
        ASSERT_EQ(spoiled.size(), c.replyBytes);
        if (c.replyBytes == kReplyLength) {
            EXPECT_EQ(Ack(spoiled) == 1, c.accepted);
            if (c.accepted) {
                EXPECT_EQ(Window(spoiled), c.window);
            }
        }
        EXPECT_EQ(line.closed, c.closes);
        EXPECT_EQ(line.state.store.Count(), 0u);
        // A closed machine takes no more commands, so the second send is tried only where the line
        // stayed open.
        if (c.closes) continue;
        // Once struck, the fault is spent: the same send now goes through.
        const auto again = SendFile(line, Header(1400), data);
        EXPECT_EQ(Window(again.back()), 0u);
        EXPECT_EQ(Ack(again.back()), 1);
        ASSERT_NE(line.state.store.Find(1), nullptr);
        const auto& kept = line.state.store.Find(1)->data;
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), data);
    }
}

TEST(PrinterSimMachine, StallWithADurationHoldsTheReplyBack) {
    PrinterConfig config;
    // With a duration the reply is still given and carries the delay. Without one, as for the
    // stall in the table above, no reply comes at all.
    config.stallMs = 750;
    Line line(config);
    std::string error;
    line.state.faults.Add(*ParseFault("stall@status", &error));
    EXPECT_EQ(line.Send(Command('S')).size(), kReplyLength);
    EXPECT_EQ(line.delayMs, 750u);
}

TEST(PrinterSimMachine, DropAfterBytesClosesTheLineOnce) {
    PrinterConfig config;
    // The command and header make 4 + 64 = 68 bytes, so the limit is reached in the middle of the
    // header.
    config.dropAfterBytes = 30;
    Line line(config);
    EXPECT_TRUE(line.Send(Command('D') + Header(10)).empty());
    EXPECT_TRUE(line.closed);
    EXPECT_TRUE(line.machine.Closed());

    // A new machine on the same state stands for the next connection. The state remembers that the
    // drop has happened, so this one is served.
    ProtocolMachine next(line.state, nullptr);
    next.Feed(Command('S'));
    const auto emissions = next.TakeEmissions();
    ASSERT_EQ(emissions.size(), 1u);
    EXPECT_EQ(emissions[0].bytes.size(), kReplyLength);
}

// A printer that comes back: a fault given K times strikes the first K connections that reach
// its step, and the next one is served.
TEST(PrinterSimMachine, FaultTimesStrikeTheFirstConnectionsOnly) {
    struct Case {
        const char* name;
        const char* fault;  // nullptr: drop after 30 bytes
    };
    const Case cases[] = {{"drop@status", "drop@status"}, {"drop after bytes", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterConfig config;
        config.faultTimes = 2;
        if (c.fault == nullptr) config.dropAfterBytes = 30;
        // Lives outside the loop because the strikes are counted in the state, across connections;
        // each pass gets a machine of its own.
        PrinterState state(Line::WithDefaults(config));
        std::string error;
        if (c.fault != nullptr) state.faults.Add(*ParseFault(c.fault, &error));
        // A drop after 30 bytes needs a request longer than that: the status command has 4 bytes,
        // a send with its header 68.
        const Bytes request = c.fault != nullptr ? Command('S') : Command('D') + Header(10);
        for (int connection = 1; connection <= 3; ++connection) {
            SCOPED_TRACE(connection);
            ProtocolMachine machine(state, nullptr);
            machine.Feed(request);
            machine.TakeEmissions();
            EXPECT_EQ(machine.Closed(), connection <= 2);
        }
    }
}

TEST(PrinterSimMachine, ModeChangeAndRestart) {
    Line line;
    const Bytes changed = line.Send(Command('M'));
    EXPECT_EQ(Ack(changed), 1);
    EXPECT_EQ(changed[19], 1);
    // The restart gives no reply; it closes the line and puts the mode back to 0.
    EXPECT_TRUE(line.Send(Command('m')).empty());
    EXPECT_TRUE(line.closed);
    EXPECT_EQ(line.state.mode, 0);
}

TEST(PrinterSimMachine, GarbageOutsideCommandsIsSkipped) {
    Line line;
    // Two false starts: an escape followed by another escape, then a prefix that breaks off at its
    // third byte. The parser has to look for a command again after each, or it would miss the real
    // one.
    const Bytes reply = line.Send(Bytes{0x00, 0x1B, 0x1B, 0x69, 0x00} + Command('S'));
    ASSERT_EQ(reply.size(), kReplyLength);
    EXPECT_EQ(reply[0], 0x81);
}

TEST(PrinterSimFaults, ParsesKindAndStepAndRefusesWhatCannotHappen) {
    // Describing the parsed fault must give back the same text, so no kind, step or number is lost
    // on the way.
    const char* good[] = {"refuse@header", "stall@window:3",     "zero-window@receive-window:1",
                          "short@list",    "garble@status",      "drop@final",
                          "refuse@delete", "zero-window@header", "drop@restart"};
    for (const char* text : good) {
        std::string error;
        const auto fault = ParseFault(text, &error);
        ASSERT_TRUE(fault) << text << ": " << error;
        EXPECT_EQ(DescribeFault(*fault), text);
    }
    // Refused are a missing step, an unknown kind or step, a window number that is missing or 0, a
    // number on a step that takes none, and faults on a list, whose reply has neither flag nor
    // window to spoil.
    const char* bad[] = {"refuse",         "melt@header",   "refuse@nowhere", "stall@window",
                         "stall@window:0", "drop@status:2", "refuse@list",    "zero-window@list"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseFault(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(PrinterSimLink, BooksBytesBackToBackAtTheLinkSpeed) {
    LinkPacer pacer(12'000'000);
    // A made-up time instead of the real clock, so the differences below are exact on any machine.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
    // 1500 bytes are 12000 bits, which take 1 ms at 12000000 bits a second.
    EXPECT_EQ(pacer.Book(1500, start) - start, std::chrono::milliseconds(1));
    // Ready before the link is free: queued behind the first booking.
    EXPECT_EQ(pacer.Book(1500, start) - start, std::chrono::milliseconds(2));
    // Many tiny bookings lose nothing to rounding: 3 bytes = 2 us each.
    auto end = start;
    for (int i = 0; i < 1000; ++i) end = pacer.Book(3, start);
    // 1000 bookings of 2 us add 2 ms to the 2 ms already booked. Rounding each one to whole
    // milliseconds would miss this sum.
    EXPECT_EQ(end - start, std::chrono::milliseconds(4));
}

}  // namespace
}  // namespace printersim
