/*
 * Packs a printer's report into CBOR bytes and unpacks it again, optionally together with a retry
 * policy and a queue listing. Encoding builds one JSON object with named members; decoding looks
 * up each member by the same name and checks its presence, type and, for integers and
 * enumerations, its range. The small readers return false at the first mismatch, and that refuses
 * the whole record. Results are gathered in local objects and handed to the caller at the end, so
 * a refused record changes nothing there. A member added to the writer needs its reader here as
 * well.
 */
#include "sendora/job/printer_report_codec.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace sendora {

namespace {

using nlohmann::json;

// Accepts an integer only if it fits the target type: 300 for an 8-bit field is refused, not cut
// to 44. A floating-point number is refused even when it is whole. On failure the value keeps what
// it had.
template <typename Int>
bool ReadInt(const json& object, const char* name, Int& value) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return false;
    // The library holds unsigned and signed integers apart. Reading a number above the signed
    // 64-bit maximum as signed would turn it negative before the range check, so each kind is
    // fetched in its own type.
    if (it->is_number_unsigned()) {
        const auto number = it->get<std::uint64_t>();
        if (!std::in_range<Int>(number)) return false;
        value = static_cast<Int>(number);
    } else {
        const auto number = it->get<std::int64_t>();
        if (!std::in_range<Int>(number)) return false;
        value = static_cast<Int>(number);
    }
    return true;
}

bool ReadText(const json& object, const char* name, std::string& value) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return false;
    value = it->get<std::string>();
    return true;
}

// Takes a real boolean only; the numbers 0 and 1 are refused.
bool ReadBool(const json& object, const char* name, bool& value) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) return false;
    value = it->get<bool>();
    return true;
}

// The bounds are checked before the cast, so no number outside them becomes a JobResult. A result
// numbered above JOB_TRANSFER_FAILED would be refused until the upper bound is moved.
bool ReadJobResult(const json& object, const char* name, JobResult& value) {
    int number = 0;
    if (!ReadInt(object, name, number) || number < JOB_OK || number > JOB_TRANSFER_FAILED) {
        return false;
    }
    value = static_cast<JobResult>(number);
    return true;
}

// NoFiles and NotTried are the accepted ends of the range; an outcome placed outside them needs
// the bounds changed here.
bool ReadOutcome(const json& object, PrinterOutcome& outcome) {
    int number = 0;
    if (!ReadInt(object, "outcome", number) || number < static_cast<int>(PrinterOutcome::NoFiles) ||
        number > static_cast<int>(PrinterOutcome::NotTried)) {
        return false;
    }
    outcome = static_cast<PrinterOutcome>(number);
    return true;
}

// May leave the file partly filled when it fails, so the caller has to drop it then. The outcome
// goes through a plain int first, to be checked before it is cast.
bool ReadFile(const json& object, FileReport& file) {
    int outcome = 0;
    if (!object.is_object() || !ReadText(object, "path", file.path) ||
        !ReadInt(object, "kind", file.kind) || !ReadInt(object, "size", file.size) ||
        !ReadInt(object, "outcome", outcome) ||
        outcome < static_cast<int>(FileOutcome::NotAttempted) ||
        outcome > static_cast<int>(FileOutcome::Cancelled)) {
        return false;
    }
    file.outcome = static_cast<FileOutcome>(outcome);
    return true;
}

bool ReadAttempt(const json& object, AttemptReport& attempt) {
    return object.is_object() && ReadText(object, "start", attempt.start) &&
           ReadText(object, "end", attempt.end) &&
           ReadText(object, "causeCode", attempt.causeCode) &&
           ReadText(object, "causeText", attempt.causeText) &&
           ReadInt(object, "filesAcknowledged", attempt.filesAcknowledged);
}

// The deadline travels as the steady clock's count, which every process of the machine shares.
bool ReadRetry(const json& object, RetryPolicy& retry) {
    // Looking up a name in something that is no object just finds nothing, so this may stand
    // before the is_object test.
    const auto wait = object.find("waitSeconds");
    std::int64_t deadline = -1;
    // All three members are required, the deadline too: having none is written as -1, not by
    // leaving the member out. The wait may be a whole or a fractional number.
    if (!object.is_object() || !ReadInt(object, "retries", retry.retries) || wait == object.end() ||
        !wait->is_number() || !ReadInt(object, "deadline", deadline)) {
        return false;
    }
    retry.waitSeconds = wait->get<double>();
    retry.deadline.reset();
    // Any negative count means no deadline, while 0 is a valid point in time.
    if (deadline >= 0) {
        retry.deadline =
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(deadline));
    }
    return true;
}

// Tells three cases apart: a missing member is an error, null is a text that is absent, and a
// string is the text, which may be empty.
bool ReadOptionalText(const json& object, const char* name, std::optional<std::string>& value) {
    const auto it = object.find(name);
    if (it == object.end()) return false;
    value.reset();
    if (it->is_null()) return true;
    if (!it->is_string()) return false;
    value = it->get<std::string>();
    return true;
}

// Bytes of at most `limit`.
bool ReadBytes(const json& object, const char* name, std::size_t limit,
               std::vector<std::uint8_t>& value) {
    // Only a CBOR byte string passes, not a text or an array of numbers. A size equal to the limit
    // is still accepted.
    const auto it = object.find(name);
    if (it == object.end() || !it->is_binary() || it->get_binary().size() > limit) return false;
    value.assign(it->get_binary().begin(), it->get_binary().end());
    return true;
}

// Writes null for an absent text so that the member is still there, as ReadOptionalText demands.
json OptionalText(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

json WriteListed(const platform::ListedQueue& listed) {
    json papers = json::array();
    for (const platform::ListedPaper& paper : listed.papers) {
        // A paper is an array without names, so the order number, width, length, name is the
        // format itself and must match the indexes in ReadPaper.
        papers.push_back({paper.number, paper.width, paper.length, paper.name});
    }
    const platform::PrinterInfo& record = listed.record;
    // The device modes are wrapped with json::binary because a plain byte vector would become an
    // array of numbers, which ReadBytes refuses.
    return {{"name", record.printerName},
            {"server", OptionalText(record.serverName)},
            {"port", record.portName},
            {"driver", record.driverName},
            {"attributes", record.attributes},
            {"recordDevMode", json::binary(record.devMode)},
            {"monitor", OptionalText(listed.monitorName)},
            {"devModeSize", listed.devModeSize},
            {"devMode", json::binary(listed.devMode)},
            {"fields", listed.fields},
            {"papers", std::move(papers)},
            {"papersFail", listed.papersFail}};
}

bool ReadPaper(const json& entry, platform::ListedPaper& paper) {
    // The size is tested before any index is used. Exactly four entries are demanded, so a longer
    // array is refused as well.
    if (!entry.is_array() || entry.size() != 4 || !entry[3].is_string()) return false;
    // The three numbers get names only so that ReadInt can apply its type and range checks to
    // them.
    const json fields = {{"number", entry[0]}, {"width", entry[1]}, {"length", entry[2]}};
    paper.name = entry[3].get<std::string>();
    return ReadInt(fields, "number", paper.number) && ReadInt(fields, "width", paper.width) &&
           ReadInt(fields, "length", paper.length) &&
           paper.name.size() <= platform::kPaperNameBytes;
}

// What the spooler itself would refuse to hand over is refused here too: a DEVMODE larger than
// its 16-bit private size allows, more papers than a listing keeps.
bool ReadListed(const json& object, platform::ListedQueue& listed) {
    // The public part plus the largest 16-bit value, 65535 bytes of private data; it bounds both
    // device modes of the listing.
    constexpr std::size_t kMaxDevMode = platform::kDevModePublicSize + 0xFFFF;
    platform::PrinterInfo& record = listed.record;
    const auto papers = object.find("papers");
    // An empty printer name is refused, while port and driver may be empty texts.
    if (!object.is_object() || !ReadText(object, "name", record.printerName) ||
        record.printerName.empty() || !ReadOptionalText(object, "server", record.serverName) ||
        !ReadText(object, "port", record.portName) ||
        !ReadText(object, "driver", record.driverName) ||
        !ReadInt(object, "attributes", record.attributes) ||
        !ReadBytes(object, "recordDevMode", kMaxDevMode, record.devMode) ||
        !ReadOptionalText(object, "monitor", listed.monitorName) ||
        !ReadInt(object, "devModeSize", listed.devModeSize) ||
        !ReadBytes(object, "devMode", kMaxDevMode, listed.devMode) ||
        !ReadInt(object, "fields", listed.fields) ||
        !ReadBool(object, "papersFail", listed.papersFail) || papers == object.end() ||
        !papers->is_array() ||
        papers->size() > static_cast<std::size_t>(platform::kMaxListedPapers)) {
        return false;
    }
    // Papers are appended to what the listing holds, so the caller must pass a fresh one, as
    // DecodePrinterReport does with emplace.
    for (const json& entry : *papers) {
        platform::ListedPaper paper;
        if (!ReadPaper(entry, paper)) return false;
        listed.papers.push_back(std::move(paper));
    }
    return true;
}

}  // namespace

// Either pointer may be null, and its member is then left out altogether. The returned string
// holds binary data that can contain zero bytes, so its length has to travel with it.
std::string EncodePrinterReport(const PrinterReport& report, const RetryPolicy* retry,
                                const platform::ListedQueue* listed) {
    json files = json::array();
    for (const FileReport& file : report.files) {
        // Enumerations go out as their numbers, so both ends must agree on the order of the
        // enumerators.
        files.push_back({{"path", file.path},
                         {"kind", file.kind},
                         {"size", file.size},
                         {"outcome", static_cast<int>(file.outcome)}});
    }
    json attempts = json::array();
    for (const AttemptReport& attempt : report.attempts) {
        attempts.push_back({{"start", attempt.start},
                            {"end", attempt.end},
                            {"causeCode", attempt.causeCode},
                            {"causeText", attempt.causeText},
                            {"filesAcknowledged", attempt.filesAcknowledged}});
    }
    // One member per line, so a field added to the report is one line here.
    json object = {
        {"queue", report.queue},
        {"port", report.port},
        {"productId", report.productId},
        {"files", std::move(files)},
        {"attempted", report.attempted},
        {"result", static_cast<int>(report.result)},
        {"bytesSent", report.bytesSent},
        {"seconds", report.seconds},
        {"outcome", static_cast<int>(report.outcome)},
        {"causeCode", report.causeCode},
        {"causeText", report.causeText},
        {"filesStored", report.filesStored},
        {"refusedFile", report.refusedFile},
        {"driverResult", report.driverResult},
        {"attempts", std::move(attempts)},
    };
    // The deadline is written as the clock's raw tick count, with -1 for none; ReadRetry rebuilds
    // the time point from the same unit.
    if (retry != nullptr) {
        const std::int64_t deadline =
            retry->deadline ? static_cast<std::int64_t>(retry->deadline->time_since_epoch().count())
                            : -1;
        object["retry"] = {{"retries", retry->retries},
                           {"waitSeconds", retry->waitSeconds},
                           {"deadline", deadline}};
    }
    if (listed != nullptr) object["listed"] = WriteListed(*listed);
    const std::vector<std::uint8_t> bytes = json::to_cbor(object);
    return std::string(bytes.begin(), bytes.end());
}

// Returns false for any malformed record and leaves all three outputs untouched. On success a
// record without a retry member sets *retry to a default policy, and one without a listing empties
// *listed.
bool DecodePrinterReport(std::string_view bytes, PrinterReport& report, RetryPolicy* retry,
                         std::optional<platform::ListedQueue>* listed) {
    json object;
    try {
        // Without exceptions the parser still throws for some malformed input (an array
        // claiming more elements than memory holds): no byte may end the job.
        object = json::from_cbor(bytes.begin(), bytes.end(), true, false);
    } catch (const json::exception&) {
        return false;
    }
    if (object.is_discarded() || !object.is_object()) return false;
    PrinterReport decoded;
    const auto files = object.find("files");
    const auto seconds = object.find("seconds");
    const auto attempts = object.find("attempts");
    const auto retryObject = object.find("retry");
    const auto listedObject = object.find("listed");
    RetryPolicy policy;
    std::optional<platform::ListedQueue> queue;
    // The listing is created only when the member exists, so an empty optional later means that
    // none was sent. A bad listing refuses the record even if the caller passed no place for it.
    if (listedObject != object.end() && !ReadListed(*listedObject, queue.emplace())) return false;
    // The attempts list must be present, though it may be empty. The retry member may be missing,
    // but if it is there it has to be complete.
    if (attempts == object.end() || !attempts->is_array() ||
        (retryObject != object.end() && !ReadRetry(*retryObject, policy))) {
        return false;
    }
    // The readers run from left to right and stop at the first failure; what they have already
    // stored sits in the local report and is lost with it.
    if (!ReadText(object, "queue", decoded.queue) || !ReadText(object, "port", decoded.port) ||
        !ReadInt(object, "productId", decoded.productId) || files == object.end() ||
        !files->is_array() || !ReadBool(object, "attempted", decoded.attempted) ||
        !ReadJobResult(object, "result", decoded.result) ||
        !ReadInt(object, "bytesSent", decoded.bytesSent) || seconds == object.end() ||
        !seconds->is_number() || !ReadOutcome(object, decoded.outcome) ||
        !ReadText(object, "causeCode", decoded.causeCode) ||
        !ReadText(object, "causeText", decoded.causeText) ||
        !ReadInt(object, "filesStored", decoded.filesStored) ||
        !ReadText(object, "refusedFile", decoded.refusedFile) ||
        !ReadInt(object, "driverResult", decoded.driverResult)) {
        return false;
    }
    decoded.seconds = seconds->get<double>();
    // One bad entry refuses the whole report, so a caller never gets a shortened file list.
    for (const json& entry : *files) {
        FileReport file;
        if (!ReadFile(entry, file)) return false;
        decoded.files.push_back(std::move(file));
    }
    for (const json& entry : *attempts) {
        AttemptReport attempt;
        if (!ReadAttempt(entry, attempt)) return false;
        decoded.attempts.push_back(std::move(attempt));
    }
    // Nothing can be refused from here on, which is why the caller's objects are first written at
    // this point.
    report = std::move(decoded);
    if (retry != nullptr) *retry = policy;
    if (listed != nullptr) *listed = std::move(queue);
    return true;
}

}  // namespace sendora
