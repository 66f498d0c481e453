// The --json report text: written as it is built, it must be byte for byte what the JSON
// library's pretty printer makes of the same document as a tree (members in name order, two
// spaces per level, its escapes, its numbers, bad UTF-8 replaced), but for DEL and the C1
// controls, which the report writes as \u escapes where the library passes them raw.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sendora/common/path_functions.h"
#include "sendora/job/printer_outcome.h"
#include "sendora/job/report_output.h"
#include "sendora/resources/string_table.h"

namespace {

using sendora::FileOutcome;
using sendora::FileReport;
using sendora::PrinterReport;
using sendora::ReportDocument;

// The same document as a tree, printed by the library.
std::string TreeJson(const ReportDocument& d) {
    using nlohmann::json;
    // The library's default object type keeps its members sorted by name, so the order in which
    // members are listed or added here has no effect on the text. Arrays keep the order of the
    // pushes, so the loops must walk each vector from front to back.
    json printers = json::array();
    for (const PrinterReport& p : d.report.printers) {
        json files = json::array();
        for (const FileReport& f : p.files) {
            files.push_back({{"name", sendora::GetFileNamePart(f.path)},
                             {"kind", f.kind},
                             {"size", f.size},
                             {"outcome", sendora::FileOutcomeName(f.outcome)}});
        }
        // The report has no separate list of acknowledged files: it is derived from the outcomes.
        // With a.vx3 Sent, b.vx3 Refused and c.vx3 Cancelled it holds "a.vx3" alone, and with
        // nothing sent it is an empty array, not a missing member.
        json acknowledged = json::array();
        for (const FileReport& f : p.files) {
            if (f.outcome == FileOutcome::Sent) {
                acknowledged.push_back(sendora::GetFileNamePart(f.path));
            }
        }
        json attempts = json::array();
        for (const sendora::AttemptReport& a : p.attempts) {
            attempts.push_back({{"start", a.start},
                                {"end", a.end},
                                {"cause", a.causeCode},
                                {"causeText", a.causeText},
                                {"acknowledged", a.filesAcknowledged}});
        }
        // Four digits are the minimum width, not a limit: 0 gives 0x0000, 0x1234 gives 0x1234 and
        // 0xFFFFFFFF gives all eight digits. That longest form takes 10 characters and the
        // terminator, which fits in 16.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(p.productId));
        json printer = {{"queue", p.queue},
                        {"port", p.port},
                        {"productId", p.productId},
                        {"productIdHex", hex},
                        {"files", files},
                        {"acknowledged", acknowledged},
                        {"attempted", p.attempted},
                        {"attempts", attempts},
                        {"bytes", p.bytesSent},
                        {"seconds", p.seconds},
                        {"outcome", sendora::PrinterOutcomeName(p.outcome)},
                        {"cause", p.causeCode},
                        {"causeText", p.causeText}};
        // A printer that was never attempted has no result, and null says so; the number 0 would
        // read as JOB_OK.
        printer["result"] = p.attempted ? json(static_cast<int>(p.result)) : json(nullptr);
        printers.push_back(std::move(printer));
    }
    json unmatched = json::array();
    for (const std::string& path : d.report.unmatchedFiles) {
        unmatched.push_back(sendora::GetFileNamePart(path));
    }
    // The position in the table is the numeric value of the result, 0 for JOB_OK up to 7 for
    // JOB_TRANSFER_FAILED, so the order must follow the enum. JOB_SIGNATURE_REFUSED is not in the
    // table and is picked out before the index is used. A further result needs its name here or a
    // test of its own below.
    static const char* const kNames[] = {"JOB_OK",
                                         "JOB_PRINTER_UNREACHABLE",
                                         "JOB_CANCELLED",
                                         "JOB_PACKAGE_NOT_FOUND",
                                         "JOB_UNPACK_FAILED",
                                         "JOB_NOT_A_PACKAGE",
                                         "JOB_DECLINED",
                                         "JOB_TRANSFER_FAILED"};
    json document = {{"package", d.package},
                     {"mode", d.plan ? "plan" : "transfer"},
                     {"printers", printers},
                     {"unmatchedFiles", unmatched},
                     {"result", static_cast<int>(d.result)},
                     {"resultName", d.result == sendora::JOB_SIGNATURE_REFUSED
                                        ? "JOB_SIGNATURE_REFUSED"
                                        : kNames[static_cast<int>(d.result)]},
                     {"exitStatus", d.exitStatus}};
    // A plan has this member even when no queue was left out, as an empty array. A transfer has it
    // only when there is something to list.
    if (d.plan || !d.leftOut.empty()) {
        json leftOut = json::array();
        for (const auto& q : d.leftOut) {
            leftOut.push_back({{"code", sendora::QueueVerdictCode(q.verdict)},
                               {"queue", q.queue},
                               {"reason", q.reason}});
        }
        document["leftOut"] = leftOut;
    }
    // This depends on the mode alone: a plan without unused members still gets an empty array, and
    // a transfer never gets the member.
    if (d.plan) {
        json unused = json::array();
        for (const auto& m : d.unusedMembers) {
            unused.push_back({{"name", m.name},
                              {"reason", sendora::MemberUseName(m.use)},
                              {"detail", m.reason}});
        }
        document["unusedMembers"] = unused;
    }
    // An empty cause or digest leaves its member out altogether, while the signature object is
    // present in every document, with whatever state its defaults give.
    if (!d.packageCause.empty()) document["packageCause"] = d.packageCause;
    document["signature"] = {{"state", sendora::SignatureStateName(d.signature.state)},
                             {"required", d.signature.required},
                             {"keyId", d.signature.keyId},
                             {"trustedComment", d.signature.trustedComment},
                             {"cause", d.signature.cause}};
    if (!d.packageSha256.empty()) document["packageSha256"] = d.packageSha256;
    std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // The escapes are put into the finished text, since a backslash placed in the tree would
    // itself be escaped by dump. U+0085 and U+009B are the C1 controls that Cases() uses; a case
    // with another one needs its own pair here.
    for (const auto& [raw, escaped] : {std::pair<std::string, std::string>{"\x7F", "\\u007f"},
                                       {"\xC2\x85", "\\u0085"},
                                       {"\xC2\x9B", "\\u009b"}}) {
        // The search resumes where the replacement starts. That ends because the replacement is
        // plain ASCII and does not contain the bytes it stands for.
        for (std::size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at)) {
            text.replace(at, raw.size(), escaped);
        }
    }
    return text;
}

// Sets the three identifying fields and leaves the others at their defaults, so a case states just
// what it is about.
PrinterReport Printer(std::string queue, std::string port, std::uint32_t productId) {
    PrinterReport p;
    p.queue = std::move(queue);
    p.port = std::move(port);
    p.productId = productId;
    return p;
}

struct DocumentCase {
    const char* what;
    ReportDocument document;
};

// Later documents start as copies of earlier ones, mostly of empty or planned, and each push_back
// copies its document too. A change to one of those two bases therefore reaches the cases derived
// from it further down, but no case already in the list.
std::vector<DocumentCase> Cases() {
    std::vector<DocumentCase> cases;

    ReportDocument empty;
    empty.package = "/tmp/empty.vpk";
    empty.result = sendora::JOB_PRINTER_UNREACHABLE;
    empty.exitStatus = 1;
    cases.push_back({"a transfer without printers or files", empty});

    // The plan mode on an otherwise empty document is what brings in leftOut and unusedMembers,
    // both as empty arrays.
    ReportDocument plan = empty;
    plan.plan = true;
    cases.push_back({"a plan with nothing left out", plan});

    ReportDocument planned;
    planned.package = "labels.vpk";
    planned.plan = true;
    PrinterReport office = Printer("LS Office", "socket://127.0.0.1:9100", 0x1234);
    // One path has folders and the other has none. Both must come out as the bare name, Layout.VX3
    // and Font.VX3.
    office.files = {{"/tmp/x/Layout.VX3", 3, 40000, FileOutcome::NotAttempted},
                    {"Font.VX3", 0, 1200, FileOutcome::NotAttempted}};
    planned.report.printers = {office, Printer("LS Store", "", 0)};
    planned.report.unmatchedFiles = {"/tmp/x/Other.VX3", "Second.VX3"};
    planned.leftOut = {{"Hidden", sendora::QueueVerdict::Hidden, "hidden"},
                       {"Fax", sendora::QueueVerdict::DriverNotRegistered, "not of the family"}};
    cases.push_back({"a plan with printers, files, unmatched files and left-out queues", planned});

    ReportDocument signedPlan = planned;
    signedPlan.signature.state = sendora::SignatureState::Good;
    signedPlan.signature.required = true;
    signedPlan.signature.keyId = "1349C8DCCCE05C43";
    // The tab and the quotation marks need escapes inside the JSON string.
    signedPlan.signature.trustedComment = "timestamp:1799001081\tfile:labels.vpk \"v2\"";
    signedPlan.unusedMembers.resize(2);
    signedPlan.unusedMembers[0].name = "files/A.VX3";
    signedPlan.unusedMembers[0].use = sendora::MemberUse::InFolder;
    signedPlan.unusedMembers[0].reason = "inside a folder";
    signedPlan.unusedMembers[1].name = "T820.bin";
    signedPlan.unusedMembers[1].use = sendora::MemberUse::OtherExtension;
    signedPlan.unusedMembers[1].reason = "its extension is not VX3";
    cases.push_back({"a signed plan with unused members", signedPlan});

    ReportDocument refused = empty;
    // This is the result that has no place in the name table of TreeJson and takes the separate
    // branch there.
    refused.result = sendora::JOB_SIGNATURE_REFUSED;
    refused.exitStatus = 12;
    refused.signature.state = sendora::SignatureState::UnknownKey;
    refused.signature.cause = "signed by key 0011223344556677, which is not a trusted key";
    cases.push_back({"a package refused for its signature", refused});

    ReportDocument sent;
    // The package is written as the whole path, unlike file names, so its backslashes and
    // quotation marks all reach the output and must be escaped.
    sent.package = "C:\\labels\\\"quoted\"/pkg.vpk";
    sent.result = sendora::JOB_TRANSFER_FAILED;
    sent.exitStatus = 6;
    PrinterReport done = Printer("Done \\ \"one\"", "usb:/dev/lp0", 0xFFFF);
    done.attempted = true;
    done.result = sendora::JOB_OK;
    // The largest 64-bit value, 18446744073709551615, must be written as an unsigned integer:
    // passing it through a double would round it, and through a signed type would make it -1.
    done.bytesSent = std::numeric_limits<std::uint64_t>::max();
    done.seconds = 1.84;
    // Upper limits of kind and size stand beside a size of 0. Three different outcomes make the
    // acknowledged list shorter than the file list.
    done.files = {{"a.vx3", 255, std::numeric_limits<std::uint32_t>::max(), FileOutcome::Sent},
                  {"b.vx3", 1, 0, FileOutcome::Refused},
                  {"c.vx3", 2, 7, FileOutcome::Cancelled}};
    PrinterReport failed = Printer("Failed", "socket://[::1]:9100", 0xFFFFFFFF);
    failed.attempted = true;
    failed.result = sendora::JOB_TRANSFER_FAILED;
    // A whole number of seconds still prints as a floating-point value, 123456789.0.
    failed.seconds = 123456789.0;
    failed.outcome = sendora::PrinterOutcome::NotReached;
    failed.causeCode = "port-refused";
    failed.causeText = "ポートが接続を拒否しました \"x\"";
    // The first attempt has a cause and the second has empty strings. Those stay in the document
    // as empty strings, unlike an empty packageCause, which is left out.
    failed.attempts = {{"2027-01-03T19:30:01.123Z", "2027-01-03T19:30:02.000Z", "connection-lost",
                        "lost \"x\"", 2},
                       {"2027-01-03T19:30:02.400Z", "2027-01-03T19:30:03.000Z", "", "", 1}};
    sent.packageSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    PrinterReport idle = Printer("Idle", "p", 1);
    // Negative zero keeps its sign in the library's text, -0.0. This printer was not attempted
    // either, so its result is null beside two printers with numbers.
    idle.seconds = -0.0;
    sent.report.printers = {done, failed, idle};
    cases.push_back({"a transfer with escapes, limits and results", sent});

    // A transfer that no printer took names its left-out queues; one that could not use its
    // package names the cause.
    ReportDocument nobody = empty;
    nobody.result = sendora::JOB_PRINTER_UNREACHABLE;
    nobody.exitStatus = 1;
    // With the plan flag off, this one entry is what makes leftOut appear in the document.
    nobody.leftOut = {{"IPP", sendora::QueueVerdict::NotRawPort, "its port ipp://x is not raw"}};
    cases.push_back({"a transfer with left-out queues", nobody});
    ReportDocument missing = empty;
    missing.result = sendora::JOB_PACKAGE_NOT_FOUND;
    missing.exitStatus = 3;
    missing.packageCause = "Package /x.vpk: No such file or directory";
    cases.push_back({"a package that cannot be used, with its cause", missing});

    // Seconds of every shape the library's number formatter has a rule for.
    const double seconds[] = {0.1,
                              1e-7,
                              2.5e-300,
                              1e21,
                              12345678901234567890.0,
                              -3.0,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    // Each value gets a printer of its own, so one document covers them all. The text changes form
    // with size: -3.0 stays decimal and 1e21 becomes 1e+21. Infinity and NaN have no JSON number,
    // and the library writes null for them.
    ReportDocument numbers = empty;
    for (const double s : seconds) {
        PrinterReport p = Printer("n", "", 2);
        p.seconds = s;
        numbers.report.printers.push_back(p);
    }
    cases.push_back({"seconds of every shape", numbers});

    // Names from the package and the spooler: UTF-8, control characters, DEL, bad bytes.
    ReportDocument names = planned;
    names.package = std::string("caf\xC3\xA9/\xE2\x82\xAC.vpk");
    names.report.printers[0].queue = std::string("tab\there\nnew\x01\x1F\x7F end");
    // 0xFF can never occur in UTF-8, 0xC3 lacks its second byte and 0xE2 0x82 lacks its third. The
    // last two pairs are well-formed C1 controls, so they must be escaped and not replaced.
    names.report.printers[1].queue = std::string("bad \xFF\xC3 bytes \xE2\x82 C1 \xC2\x9B\xC2\x85");
    names.report.printers[0].files[0].path = std::string("\xF0\x9F\x98\x80.vx3");
    // The length 10 is needed because the constructor without it would stop at the NUL after three
    // characters. The second name has the remaining short escapes: \b, \f and \r.
    names.report.unmatchedFiles = {std::string("nul\0inside", 10), "\b\f\r"};
    // 0xC0 0xAF is an overlong spelling of the slash, which UTF-8 forbids, so it must be treated
    // as bad bytes.
    names.leftOut = {{"\xC0\xAF", sendora::QueueVerdict::Hidden, "hidden"}};
    cases.push_back({"names that are not plain ASCII", names});
    return cases;
}

TEST(ReportOutput, JsonIsTheLibrarysPrintOfTheSameTree) {
    for (const DocumentCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string text = sendora::FormatReportJson(c.document);
        EXPECT_EQ(text, TreeJson(c.document));
        // And it reads back as one document.
        EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
        // Nothing from outside reaches a reader's terminal raw: no C0 but the layout's line
        // ends, no DEL, no C1.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would be negative and fail the comparison
            // with 0x20, so the cast comes first.
            const auto byte = static_cast<unsigned char>(text[i]);
            EXPECT_TRUE((byte >= 0x20 || byte == '\n') && byte != 0x7F) << "byte " << i;
            // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. From 0xC2 0xA0 on the
            // characters are printable or spaces and are allowed.
            if (byte == 0xC2 && i + 1 < text.size()) {
                EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) < 0xA0) << "C1 at " << i;
            }
        }
    }
}

// The plan is read by a person: every name and reason from outside is shown escaped.
TEST(ReportOutput, PlanTextShowsOutsideNamesEscaped) {
    // The expected text below is English, so the language must be fixed before the plan is
    // formatted.
    sendora::ForceLanguage(sendora::Language::English);
    ReportDocument d;
    d.package = "pack\x1B]0;title\x07.vpk";
    d.plan = true;
    PrinterReport p = Printer("Queue\x1B[2J", "socket://h\r:1", 0x1234);
    p.files = {{"/tmp/x/A\nB.vx3", 3, 10, FileOutcome::NotAttempted}};
    d.report.printers = {p};
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 3
    // and 1 would be read as part of \x9B.
    d.report.unmatchedFiles = {
        "/tmp/x/\xC2\x9B"
        "31m.vx3"};
    d.leftOut = {{"Fax\x7F", sendora::QueueVerdict::DriverNotRegistered,
                  "not of the family (no registered driver \"D\tX\")"}};
    d.ignoredRegistryFiles = {"/r/machine.d/\xFF.reg: is writable by others"};
    const std::string text = sendora::FormatPlanText(d);
    EXPECT_EQ(text,
              "Package: pack\\x1B]0;title\\x07.vpk\n"
              "Printer \"Queue\\x1B[2J\" (port socket://h\\x0D:1, product id 0x1234): 1 file\n"
              "  1. A\\x0AB.vx3  kind 3, 10 bytes\n"
              "Files no usable printer takes:\n"
              "  \\u009B31m.vx3\n"
              "Queues left out:\n"
              "  Queue \"Fax\\x7F\" was left out: not of the family (no registered driver "
              "\"D\\x09X\").\n"
              "Registry files left out:\n"
              "  /r/machine.d/\\xFF.reg: is writable by others\n");
}

}  // namespace
