#include "sendora/job/report_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/outside_text.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/printer_outcome.h"

namespace sendora {

namespace {

const char* ResultName(JobResult result) {
    switch (result) {
        case JOB_OK:
            return "JOB_OK";
        case JOB_PRINTER_UNREACHABLE:
            return "JOB_PRINTER_UNREACHABLE";
        case JOB_CANCELLED:
            return "JOB_CANCELLED";
        case JOB_PACKAGE_NOT_FOUND:
            return "JOB_PACKAGE_NOT_FOUND";
        case JOB_UNPACK_FAILED:
            return "JOB_UNPACK_FAILED";
        case JOB_NOT_A_PACKAGE:
            return "JOB_NOT_A_PACKAGE";
        case JOB_DECLINED:
            return "JOB_DECLINED";
        case JOB_TRANSFER_FAILED:
            return "JOB_TRANSFER_FAILED";
        case JOB_SIGNATURE_REFUSED:
            return "JOB_SIGNATURE_REFUSED";
    }
    return "unknown";
}

// Writes one JSON document as it is built, laid out two spaces per level like the library's
// pretty printer, whose text it must match byte for byte: readers may compare reports as text.
// Text of printable ASCII is escaped here; anything else (control characters, UTF-8, bad
// bytes, replaced by U+FFFD) goes through the library (JsonQuoted, which also escapes DEL and
// the C1 controls, where the two differ), as does every fractional number.
class PrettyJson {
  public:
    explicit PrettyJson(std::string& out) : m_out(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // The next member's name (plain ASCII, nothing to escape); its value follows.
    void Key(std::string_view name) {
        NextMember();
        m_out += '"';
        m_out += name;
        m_out += "\": ";
        m_keyWritten = true;
    }

    void String(std::string_view text) {
        BeforeValue();
        const bool plain =
            std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        if (!plain) {
            m_out += platform::JsonQuoted(text);
            return;
        }
        m_out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\') m_out += '\\';
            m_out += c;
        }
        m_out += '"';
    }

    template <typename T>
    void Integer(T value) {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        BeforeValue();
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        m_out.append(text, end);
    }

    void Double(double value) {
        BeforeValue();
        // A plan's printers all have 0 seconds: spare them the library's formatter.
        if (value == 0.0 && !std::signbit(value)) {
            m_out += "0.0";
        } else {
            m_out += nlohmann::json(value).dump();
        }
    }

    void Bool(bool value) {
        BeforeValue();
        m_out += value ? "true" : "false";
    }

    void Null() {
        BeforeValue();
        m_out += "null";
    }

  private:
    struct Level {
        bool array = false;
        bool any = false;  // a member or element has been written
    };

    // A value stands after its member's name, or as the next element of an array.
    void BeforeValue() {
        if (m_keyWritten) {
            m_keyWritten = false;
        } else if (!m_levels.empty()) {
            NextMember();
        }
    }

    void NextMember() {
        Level& level = m_levels.back();
        m_out += level.any ? ",\n" : "\n";
        level.any = true;
        m_out.append(2 * m_levels.size(), ' ');
    }

    void Open(char bracket) {
        BeforeValue();
        m_out += bracket;
        m_levels.push_back({bracket == '[', false});
    }

    void Close(char bracket) {
        const bool any = m_levels.back().any;
        m_levels.pop_back();
        if (any) {
            m_out += '\n';
            m_out.append(2 * m_levels.size(), ' ');
        }
        m_out += bracket;
    }

    std::string& m_out;
    std::vector<Level> m_levels;
    bool m_keyWritten = false;
};

}  // namespace

const char* FileOutcomeName(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Sent:
            return "sent";
        case FileOutcome::Refused:
            return "refused";
        case FileOutcome::Cancelled:
            return "cancelled";
        case FileOutcome::NotAttempted:
            break;
    }
    return "not attempted";
}

std::string FormatReportJson(const ReportDocument& d) {
    // Members go out in the byte order of their names, the order the document has always had.
    std::string out;
    out.reserve(512 + d.report.printers.size() * 320 + d.leftOut.size() * 64);
    PrettyJson w(out);
    w.BeginObject();
    w.Key("exitStatus");
    w.Integer(d.exitStatus);
    if (d.plan || !d.leftOut.empty()) {
        w.Key("leftOut");
        w.BeginArray();
        for (const LeftOutQueue& q : d.leftOut) {
            w.BeginObject();
            w.Key("code");
            w.String(QueueVerdictCode(q.verdict));
            w.Key("queue");
            w.String(q.queue);
            w.Key("reason");
            w.String(q.reason);
            w.EndObject();
        }
        w.EndArray();
    }
    w.Key("mode");
    w.String(d.plan ? "plan" : "transfer");
    w.Key("package");
    w.String(d.package);
    if (!d.packageSha256.empty()) {
        w.Key("packageSha256");
        w.String(d.packageSha256);
    }
    if (!d.packageCause.empty()) {
        w.Key("packageCause");
        w.String(d.packageCause);
    }
    w.Key("printers");
    w.BeginArray();
    for (const PrinterReport& p : d.report.printers) {
        w.BeginObject();
        w.Key("acknowledged");
        w.BeginArray();
        for (const FileReport& f : p.files) {
            if (f.outcome == FileOutcome::Sent) w.String(GetFileNamePart(f.path));
        }
        w.EndArray();
        w.Key("attempted");
        w.Bool(p.attempted);
        w.Key("attempts");
        w.BeginArray();
        for (const AttemptReport& a : p.attempts) {
            w.BeginObject();
            w.Key("acknowledged");
            w.Integer(a.filesAcknowledged);
            w.Key("cause");
            w.String(a.causeCode);
            w.Key("causeText");
            w.String(a.causeText);
            w.Key("end");
            w.String(a.end);
            w.Key("start");
            w.String(a.start);
            w.EndObject();
        }
        w.EndArray();
        w.Key("bytes");
        w.Integer(p.bytesSent);
        w.Key("cause");
        w.String(p.causeCode);
        w.Key("causeText");
        w.String(p.causeText);
        w.Key("files");
        w.BeginArray();
        for (const FileReport& f : p.files) {
            w.BeginObject();
            w.Key("kind");
            w.Integer(f.kind);
            w.Key("name");
            w.String(GetFileNamePart(f.path));
            w.Key("outcome");
            w.String(FileOutcomeName(f.outcome));
            w.Key("size");
            w.Integer(f.size);
            w.EndObject();
        }
        w.EndArray();
        w.Key("outcome");
        w.String(PrinterOutcomeName(p.outcome));
        w.Key("port");
        w.String(p.port);
        w.Key("productId");
        w.Integer(p.productId);
        w.Key("productIdHex");
        w.String(Hex4(p.productId));
        w.Key("queue");
        w.String(p.queue);
        w.Key("result");
        if (p.attempted) {
            w.Integer(static_cast<int>(p.result));
        } else {
            w.Null();
        }
        w.Key("seconds");
        w.Double(p.seconds);
        w.EndObject();
    }
    w.EndArray();
    w.Key("result");
    w.Integer(static_cast<int>(d.result));
    w.Key("resultName");
    w.String(ResultName(d.result));
    w.Key("signature");
    w.BeginObject();
    w.Key("cause");
    w.String(d.signature.cause);
    w.Key("keyId");
    w.String(d.signature.keyId);
    w.Key("required");
    w.Bool(d.signature.required);
    w.Key("state");
    w.String(SignatureStateName(d.signature.state));
    w.Key("trustedComment");
    w.String(d.signature.trustedComment);
    w.EndObject();
    w.Key("unmatchedFiles");
    w.BeginArray();
    for (const std::string& path : d.report.unmatchedFiles) {
        w.String(GetFileNamePart(path));
    }
    w.EndArray();
    if (d.plan) {
        w.Key("unusedMembers");
        w.BeginArray();
        for (const PackageMember& m : d.unusedMembers) {
            w.BeginObject();
            w.Key("detail");
            w.String(m.reason);
            w.Key("name");
            w.String(m.name);
            w.Key("reason");
            w.String(MemberUseName(m.use));
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
    out += '\n';
    return out;
}

std::string FormatPlanText(const ReportDocument& d) {
    // Names and texts come from the package, its signature, the spooler and the registry.
    const auto shown = [](std::string_view text) { return platform::EscapeOutsideText(text); };
    std::string out = "Package: " + shown(d.package) + "\n";
    switch (d.signature.state) {
        case SignatureState::Good:
            out += "Signature: good, key " + shown(d.signature.keyId) +
                   "\n  Trusted comment: " + shown(d.signature.trustedComment) + "\n";
            break;
        case SignatureState::NotChecked:
            break;
        case SignatureState::Unsigned:
            out += "Signature: none\n";
            break;
        case SignatureState::Unverified:
            out += "Signature: by key " + shown(d.signature.keyId) +
                   ", not checked (no trusted key)\n";
            break;
        default:
            out += "Signature: refused: " + shown(d.signature.cause) + "\n";
            break;
    }
    for (const PrinterReport& p : d.report.printers) {
        out += "Printer \"" + shown(p.queue) + "\" (port " +
               (p.port.empty() ? "?" : shown(p.port)) + ", product id " + Hex4(p.productId) + "): ";
        if (p.files.empty()) {
            out += "no files\n";
            continue;
        }
        out += std::to_string(p.files.size()) + (p.files.size() == 1 ? " file\n" : " files\n");
        int number = 1;
        for (const FileReport& f : p.files) {
            out += "  " + std::to_string(number++) + ". " + shown(GetFileNamePart(f.path)) +
                   "  kind " + std::to_string(f.kind) + ", " + std::to_string(f.size) + " bytes\n";
        }
    }
    if (d.report.printers.empty()) out += "No usable printer.\n";
    if (!d.report.unmatchedFiles.empty()) {
        out += "Files no usable printer takes:\n";
        for (const std::string& path : d.report.unmatchedFiles) {
            out += "  " + shown(GetFileNamePart(path)) + "\n";
        }
    }
    if (!d.unusedMembers.empty()) {
        out += "Members not used:\n";
        for (const PackageMember& m : d.unusedMembers) {
            out += "  " + shown(m.name) + ": " + shown(m.reason) + "\n";
        }
    }
    if (!d.leftOut.empty()) {
        out += "Queues left out:\n";
        for (const LeftOutQueue& q : d.leftOut) out += "  " + LeftOutLine(q) + "\n";
    }
    if (!d.ignoredRegistryFiles.empty()) {
        out += "Registry files left out:\n";
        for (const std::string& why : d.ignoredRegistryFiles) out += "  " + shown(why) + "\n";
    }
    return out;
}

}  // namespace sendora
