// The records between the job and its printer workers: framing however the bytes arrive,
// faults that leave no result, and the report carried whole.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sendora/job/device_key.h"
#include "sendora/job/printer_report_codec.h"
#include "sendora/supervision/worker_channel.h"

namespace sendora {
namespace {

// The values are picked to break a careless encoding: line breaks followed by what looks like a
// text record, path bytes that are not UTF-8, the largest 32-bit size and a negative driver
// result. Tests compare against a second call, so the content must stay the same from call to
// call.
PrinterReport SampleReport() {
    PrinterReport report;
    report.queue = "LS Office\nR 2 0 0 0";
    report.port = "socket://127.0.0.1:9100";
    report.productId = 0x1234;
    report.files = {{"/tmp/VPK1/x\nR 2 0 0 0.vx3", 3, 1000, FileOutcome::Sent},
                    {std::string("/tmp/VPK1/\xff\xfe.vx3"), 0, 4294967295u, FileOutcome::Refused},
                    {"/tmp/VPK1/c.vx3", 1, 0, FileOutcome::NotAttempted}};
    report.attempted = true;
    report.result = JOB_TRANSFER_FAILED;
    report.bytesSent = 1000;
    // 1.25 has an exact binary form, so ExpectSameReport can compare the seconds with plain
    // equality.
    report.seconds = 1.25;
    report.outcome = PrinterOutcome::FileRefused;
    report.causeCode = "file-refused";
    report.causeText = "b.vx3 was refused (driver result TR_ERR_PRINTER (7))";
    report.filesStored = 1;
    report.refusedFile = "/tmp/VPK1/\xff\xfe.vx3";
    report.driverResult = -7;
    report.attempts = {
        {"2027-01-03T19:30:01.123Z", "2027-01-03T19:30:02.000Z", "connection-lost", "lost", 1},
        {"2027-01-03T19:30:02.500Z", "2027-01-03T19:30:03.000Z", "file-refused", "refused \n", 0}};
    return report;
}

// Compares field by field, so a failure names the field that was lost. A field added to
// PrinterReport needs a line here, or its loss goes unnoticed. The sizes are asserted before
// indexing; a failed assertion leaves only this helper, and the calling test goes on.
void ExpectSameReport(const PrinterReport& a, const PrinterReport& b) {
    EXPECT_EQ(a.queue, b.queue);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.productId, b.productId);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].path, b.files[i].path);
        EXPECT_EQ(a.files[i].kind, b.files[i].kind);
        EXPECT_EQ(a.files[i].size, b.files[i].size);
        EXPECT_EQ(a.files[i].outcome, b.files[i].outcome);
    }
    EXPECT_EQ(a.attempted, b.attempted);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.bytesSent, b.bytesSent);
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.causeCode, b.causeCode);
    EXPECT_EQ(a.causeText, b.causeText);
    EXPECT_EQ(a.filesStored, b.filesStored);
    EXPECT_EQ(a.refusedFile, b.refusedFile);
    EXPECT_EQ(a.driverResult, b.driverResult);
    ASSERT_EQ(a.attempts.size(), b.attempts.size());
    for (std::size_t i = 0; i < a.attempts.size(); ++i) {
        EXPECT_EQ(a.attempts[i].start, b.attempts[i].start);
        EXPECT_EQ(a.attempts[i].end, b.attempts[i].end);
        EXPECT_EQ(a.attempts[i].causeCode, b.attempts[i].causeCode);
        EXPECT_EQ(a.attempts[i].causeText, b.attempts[i].causeText);
        EXPECT_EQ(a.attempts[i].filesAcknowledged, b.attempts[i].filesAcknowledged);
    }
}

// A worker retries its printer itself: the request carries how, the deadline included.
TEST(WorkerChannel, ARequestCarriesItsRetryPolicy) {
    RetryPolicy sent;
    sent.retries = 3;
    sent.waitSeconds = 0.2;
    // The deadline is a point on the steady clock, not a remaining time. On Linux that clock is
    // common to the processes of one machine, so the value means the same moment in the worker,
    // and the test expects it back to the tick.
    sent.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    RetryPolicy heard;
    PrinterReport report;
    ASSERT_TRUE(DecodePrinterReport(EncodePrinterReport(SampleReport(), &sent), report, &heard));
    ExpectSameReport(report, SampleReport());
    EXPECT_EQ(heard.retries, 3u);
    EXPECT_DOUBLE_EQ(heard.waitSeconds, 0.2);
    EXPECT_EQ(heard.deadline, sent.deadline);

    sent.deadline.reset();
    // A deadline is put in first, so the decoder has to clear it; merely leaving the field alone
    // when none was sent would fail here.
    heard.deadline = std::chrono::steady_clock::now();
    ASSERT_TRUE(DecodePrinterReport(EncodePrinterReport(SampleReport(), &sent), report, &heard));
    EXPECT_FALSE(heard.deadline.has_value());
    // A report without a policy leaves the default one: each printer served once.
    ASSERT_TRUE(DecodePrinterReport(EncodePrinterReport(SampleReport()), report, &heard));
    // `heard` still held 3 retries from the decoding before, so 0 shows that the old policy is
    // overwritten and not kept.
    EXPECT_EQ(heard.retries, 0u);
}

// A queue at the edges of what may be sent: a line break in the name, an absent monitor name, a
// paper number of 65535, a width of -1, a length of 2147483647 and an empty paper name. All of
// these have to be accepted, which marks the border to the malformed cases further down.
platform::ListedQueue SampleListedQueue() {
    platform::ListedQueue queue;
    queue.record.printerName = "LS Office\n";
    queue.record.serverName = "print-host";
    queue.record.portName = "socket://127.0.0.1:9100";
    queue.record.driverName = "Velmora LS-820";
    queue.record.attributes = 0x800;
    queue.record.devMode = std::vector<std::uint8_t>(172, 0xA5);
    queue.monitorName = std::nullopt;
    queue.devModeSize = 172;
    // Filled with another byte than record.devMode, so that an encoder or decoder mixing up the
    // two blocks is caught.
    queue.devMode = std::vector<std::uint8_t>(172, 0x5A);
    queue.devMode[0] = 0;  // a NUL byte travels too
    queue.fields = 0x10;
    queue.papers = {{256, 620, 1000, "62mm x 100mm"}, {65535, -1, 2147483647, ""}};
    queue.papersFail = true;
    return queue;
}

// A worker serves its printer from the job's listing: the request carries the queue whole.
TEST(WorkerChannel, ARequestCarriesItsQueueAsTheJobListedIt) {
    const platform::ListedQueue sent = SampleListedQueue();
    std::optional<platform::ListedQueue> heard;
    PrinterReport report;
    ASSERT_TRUE(DecodePrinterReport(EncodePrinterReport(SampleReport(), nullptr, &sent), report,
                                    nullptr, &heard));
    ExpectSameReport(report, SampleReport());
    // Asserted, since the checks below dereference the queue.
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->record.printerName, sent.record.printerName);
    EXPECT_EQ(heard->record.serverName, sent.record.serverName);
    EXPECT_EQ(heard->record.portName, sent.record.portName);
    EXPECT_EQ(heard->record.driverName, sent.record.driverName);
    EXPECT_EQ(heard->record.attributes, sent.record.attributes);
    EXPECT_EQ(heard->record.devMode, sent.record.devMode);
    EXPECT_EQ(heard->monitorName, sent.monitorName);
    EXPECT_EQ(heard->devModeSize, sent.devModeSize);
    EXPECT_EQ(heard->devMode, sent.devMode);
    EXPECT_EQ(heard->fields, sent.fields);
    EXPECT_EQ(heard->papersFail, sent.papersFail);
    ASSERT_EQ(heard->papers.size(), sent.papers.size());
    for (std::size_t i = 0; i < sent.papers.size(); ++i) {
        EXPECT_EQ(heard->papers[i].number, sent.papers[i].number);
        EXPECT_EQ(heard->papers[i].width, sent.papers[i].width);
        EXPECT_EQ(heard->papers[i].length, sent.papers[i].length);
        EXPECT_EQ(heard->papers[i].name, sent.papers[i].name);
    }
    // Without one the worker asks the spooler itself.
    ASSERT_TRUE(DecodePrinterReport(EncodePrinterReport(SampleReport()), report, nullptr, &heard));
    // `heard` held a queue from the first decoding, so an empty one here shows that the decoder
    // resets it.
    EXPECT_FALSE(heard.has_value());
}

// A listing that is not one the job could have sent refuses the whole request.
TEST(WorkerChannel, ARequestWhoseListedQueueIsMalformedIsRefused) {
    using nlohmann::json;
    const platform::ListedQueue sent = SampleListedQueue();
    // Each case starts from a request that decodes, and changes one thing in its queue, so a
    // refusal can be put down to that change alone.
    const std::string good = EncodePrinterReport(SampleReport(), nullptr, &sent);
    const json object = json::from_cbor(good.begin(), good.end());
    const struct {
        const char* what;
        // Gets the queue by reference and may replace it whole or change one member. Sizes go just
        // over the edge: 156 + 65536 bytes is one more than a 16-bit private size allows, and
        // paper number 65536 is one above the 65535 that SampleListedQueue sends with success.
        std::function<void(json&)> change;
    } cases[] = {
        {"not an object", [](json& l) { l = json::array(); }},
        {"no name", [](json& l) { l["name"] = ""; }},
        {"a port that is no text", [](json& l) { l["port"] = 9100; }},
        {"a server that is neither text nor null", [](json& l) { l["server"] = false; }},
        {"a DEVMODE as text", [](json& l) { l["devMode"] = "00"; }},
        {"a DEVMODE beyond its 16-bit private size",
         [](json& l) { l["devMode"] = json::binary(std::vector<std::uint8_t>(156 + 65536)); }},
        {"a paper number beyond 16 bits", [](json& l) { l["papers"][0][0] = 65536; }},
        {"a paper without its name", [](json& l) { l["papers"][0].erase(3); }},
        {"a paper name longer than its field",
         [](json& l) { l["papers"][0][3] = std::string(65, 'N'); }},
        {"more papers than a listing keeps",
         [](json& l) {
             l["papers"] = json::array();
             // The loop runs to the limit inclusive and so makes kMaxListedPapers + 1 entries.
             // Each entry is valid by itself, with an empty name as in the sample, which leaves
             // the count as the only reason to refuse.
             for (int i = 0; i <= platform::kMaxListedPapers; ++i) {
                 l["papers"].push_back({1, 1, 1, ""});
             }
         }},
        {"no fields", [](json& l) { l.erase("fields"); }},
        {"papers failing as a number", [](json& l) { l["papersFail"] = 1; }},
    };
    for (const auto& c : cases) {
        // A copy, so that one case's change does not reach the next.
        json changed = object;
        c.change(changed["listed"]);
        const std::vector<std::uint8_t> bytes = json::to_cbor(changed);
        std::optional<platform::ListedQueue> heard;
        PrinterReport report;
        EXPECT_FALSE(
            DecodePrinterReport(std::string(bytes.begin(), bytes.end()), report, nullptr, &heard))
            << c.what;
        // A refused request must not hand over a queue that was read halfway.
        EXPECT_FALSE(heard.has_value()) << c.what;
    }
}

// What a worker sends on a good run: progress, a message, the final report.
std::string GoodStream() {
    // The file text holds a line break and then "R 2", which a reader going by lines would take
    // for a record of its own. The final record has to come last, since a stream that goes on
    // after it has no result.
    return EncodeRecord(RecordKind::Progress, EncodeProgress(40, false, "Transferring x\nR 2")) +
           EncodeRecord(RecordKind::Message, EncodeMessage(1, "A printer ID error occurred.")) +
           EncodeRecord(RecordKind::Final, EncodePrinterReport(SampleReport()));
}

// Collects what a WorkerStream passes to its callback. The final record is not among them:
// GoodStream sends three records, and the tests find two here and the third as the return value.
struct Heard {
    std::vector<Record> records;
    // Makes a new stream for each call, while `records` keeps growing, so a Heard is meant for one
    // run. The final payload is asked for after the last piece, because bytes that follow the
    // final record take the result away.
    std::optional<std::string> Feed(const std::vector<std::string>& pieces) {
        WorkerStream stream([this](const Record& r) { records.push_back(r); });
        for (const std::string& piece : pieces) stream.Feed(piece);
        return stream.FinalPayload();
    }
};

TEST(WorkerChannel, RecordsSurviveBeingSplitAtEveryByteAndMemberNamesInjectNothing) {
    const std::string bytes = GoodStream();
    // The cut runs from 0 to the full size inclusive, so the two outer rounds feed an empty piece
    // before or after the whole stream. In between, the cut falls inside lengths, kinds and
    // payloads alike.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        Heard heard;
        const std::optional<std::string> final =
            heard.Feed({bytes.substr(0, cut), bytes.substr(cut)});
        ASSERT_TRUE(final.has_value()) << "cut at " << cut;
        PrinterReport report;
        ASSERT_TRUE(DecodePrinterReport(*final, report));
        ExpectSameReport(report, SampleReport());
        ASSERT_EQ(heard.records.size(), 2u);
        const std::optional<ProgressRecord> progress = DecodeProgress(heard.records[0].payload);
        ASSERT_TRUE(progress.has_value());
        EXPECT_EQ(progress->percent, 40u);
        // The line break and the text after it come back as part of the name, and the count of two
        // records above shows that they started no record.
        EXPECT_EQ(progress->fileText, "Transferring x\nR 2");
        EXPECT_EQ(heard.records[1].kind, RecordKind::Message);
    }
    // One byte at a time.
    std::vector<std::string> single;
    for (char c : bytes) single.emplace_back(1, c);
    Heard heard;
    EXPECT_TRUE(heard.Feed(single).has_value());
    EXPECT_EQ(heard.records.size(), 2u);
}

// Most of the spoiled streams still contain a good one. The reader must not skip ahead to it: once
// the framing is wrong, a final record found later cannot be believed.
TEST(WorkerChannel, AStreamWithoutExactlyOneFinalRecordAtItsEndHasNoResult) {
    const std::string good = GoodStream();
    const std::string final = EncodeRecord(RecordKind::Final, EncodePrinterReport(SampleReport()));
    const std::string progress = EncodeRecord(RecordKind::Progress, EncodeProgress(1, false, ""));
    const struct {
        const char* what;
        // A std::string, because the lengths contain NUL bytes that would end a C string. For the
        // unknown kind, bytes 0 to 3 of a record are the length and byte 4 is the kind, hence
        // replace(4, 1, "Z"). The length beyond the limit is over two billion in either byte
        // order.
        std::string bytes;
    } cases[] = {
        {"nothing at all (a worker that crashed at once)", ""},
        {"progress only (a worker that crashed mid-run)", progress + progress},
        {"the final record cut short", good.substr(0, good.size() - 1)},
        {"stray bytes after the final record", good + "x"},
        {"a record after the final one", good + progress},
        {"two final records", good + final},
        {"a length of 0", std::string(4, '\0') + good},
        {"a length beyond the limit", std::string("\xff\xff\xff\x7f", 4) + "R" + good},
        {"an unknown kind", EncodeRecord(RecordKind::Progress, "").replace(4, 1, "Z") + good},
        {"a kind only the job sends", EncodeRecord(RecordKind::Cancel, "") + good},
        {"text lines instead of records", "P 40\nR 0 1 1000 0.5\n"},
    };
    for (const auto& c : cases) {
        Heard heard;
        EXPECT_FALSE(heard.Feed({c.bytes}).has_value()) << c.what;
    }
}

TEST(WorkerChannel, AReaderBrokenOnceYieldsNothingMore) {
    RecordReader reader;
    // Feed still returns true for the zero length; Broken is asked only after Next has tried to
    // read it. From then on even a well-formed record is turned away, because a reader that lost
    // its place cannot tell where the next record starts.
    EXPECT_TRUE(reader.Feed(std::string(4, '\0')));
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_TRUE(reader.Broken());
    EXPECT_FALSE(reader.Feed(EncodeRecord(RecordKind::Cancel, {})));
    EXPECT_FALSE(reader.Next().has_value());
}

TEST(WorkerChannel, PayloadsOutOfRangeAreRefused) {
    EXPECT_FALSE(DecodeProgress("").has_value());
    // The payload starts with a percent byte and a flag byte. 0x65 is 101, one above the range.
    // The length 2 is given because the second byte is a NUL, which would otherwise end the
    // literal.
    EXPECT_FALSE(DecodeProgress(std::string("\x65\x00", 2)).has_value());  // 101 %
    // 0x10 is 16, a valid percentage, so only the flag value 2 can be the reason here.
    EXPECT_FALSE(DecodeProgress(std::string("\x10\x02", 2)).has_value());  // not a flag
    EXPECT_FALSE(DecodeMessage("").has_value());
}

TEST(PrinterReportCodec, RefusesAnythingButAWholeReport) {
    const std::string good = EncodePrinterReport(SampleReport());
    PrinterReport untouched;
    // A marker that shows whether a failed decoding wrote to the caller's report.
    untouched.queue = "kept";
    // In the last entry the literal is split before "files" because f is a hex digit and would be
    // drawn into the escape before it. The explicit 16 keeps the NUL bytes at the end.
    const std::vector<std::string> bad = {
        "",
        good.substr(0, good.size() / 2),
        "not cbor at all",
        std::string(1, '\xa0'),  // an empty map: no field present
        // An array claiming more elements than memory holds (the parser throws for it).
        std::string("\xa1\x65"
                    "files"
                    "\x9b\x8e\x8a\x00\x00\x00\x00\x00\x00",
                    16),
    };
    for (const std::string& bytes : bad) {
        PrinterReport report = untouched;
        EXPECT_FALSE(DecodePrinterReport(bytes, report));
        EXPECT_EQ(report.queue, "kept");
    }
    // A field out of its range: a result beyond the JobResult values, a negative size.
    PrinterReport wrong = SampleReport();
    // The encoder writes the value as it stands; the range is checked on decoding, where the bytes
    // come from another process.
    wrong.result = static_cast<JobResult>(9);
    PrinterReport report;
    EXPECT_FALSE(DecodePrinterReport(EncodePrinterReport(wrong), report));
    // Starts over from a valid report. With the result of 9 still in place, the decoder would
    // refuse for that and the outcome would go untested.
    wrong = SampleReport();
    wrong.outcome = static_cast<PrinterOutcome>(42);
    EXPECT_FALSE(DecodePrinterReport(EncodePrinterReport(wrong), report));
}

TEST(DeviceKey, QueuesNamingOneDeviceShareAKey) {
    // The equal pairs show what the key evens out: a trailing slash, the case of scheme and host,
    // a missing port against 9100, a leading zero in the port, and the two spellings of one device
    // file. The unequal pairs differ in port, host or device number and must stay apart.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"socket://127.0.0.1:9100", "socket://127.0.0.1:9100/", true},
        {"socket://Printer.example", "SOCKET://printer.example:9100", true},
        {"socket://[::1]:9101", "socket://[::1]:09101", true},
        {"usblp:/dev/usb/lp0", "file:///dev/usb/lp0", true},
        {"socket://127.0.0.1:9100", "socket://127.0.0.1:9101", false},
        {"socket://10.0.0.1", "socket://10.0.0.2", false},
        {"usblp:/dev/usb/lp0", "usblp:/dev/usb/lp1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceKey(c.a) == DeviceKey(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(DeviceKey(""), "");
}

}  // namespace
}  // namespace sendora
