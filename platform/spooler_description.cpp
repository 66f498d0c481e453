/*
 * Turns the text of spooler.json into a SpoolerDescription and writes a queue's changed DEVMODE
 * back into the file. Reading tries a quick reader first and otherwise goes the full way: two
 * scans of the raw text, for control characters and for nesting, then a parser whose events build
 * a JSON tree, then typed field readers that copy the tree into records. Drivers are read before
 * queues, because a queue's private data is measured against its driver. Storing needs the tree
 * itself, so it goes the full way, edits one queue's member and dumps the whole document while
 * holding a mutex.
 */
#include "platform/spooler_description.h"

#include <rapidjson/error/en.h>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/ascii.h"
#include "platform/file_io.h"
#include "platform/spooler_description_plain.h"
#include "platform/spooler_json.h"
#include "platform/utf8.h"

namespace platform::detail {
namespace {

using Json = nlohmann::ordered_json;

// Limits of spooler.json (documented in spooler_description.h).
constexpr std::size_t kMaxSpoolerBytes = kMaxSpoolerFileBytes;
constexpr std::size_t kMaxDepth = kMaxSpoolerNesting;

std::size_t LineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Finds the first place where arrays and objects nest deeper than kMaxDepth, without
// parsing: so a hostile file never reaches a parser with its depth. Returns its line, 0 when
// the nesting stays within the limit.
std::size_t TooDeepAt(std::string_view text) {
    std::size_t depth = 0;
    std::size_t line = 1;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (c == '\n') ++line;
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string. Without this the scan would lose track of what is text and count brackets
            // inside strings.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return line;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A surplus closing bracket leaves the depth at zero, where the unsigned counter would
            // otherwise wrap round and look far too deep. Such text is left to the parser.
            --depth;
        }
    }
    return 0;
}

// Gives a 1-based column counted in bytes, not characters. In "ab\ncd" offset 4 is the d: the last
// break before it is at 2, so the column is 4 - 2 = 2. On the first line there is no break to
// measure from, hence offset + 1.
std::size_t ColumnAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.substr(0, offset).rfind('\n');
    return lineStart == std::string_view::npos ? offset + 1 : offset - lineStart;
}

// Takes the run of characters a number can consist of, without checking its form. When the run
// reaches the end of the text, find_first_not_of gives npos and substr takes all that is left.
std::string NumberAt(std::string_view text, std::size_t offset) {
    text = text.substr(std::min(offset, text.size()));
    return std::string(text.substr(0, text.find_first_not_of("+-.0123456789eE")));
}

// The parser's own text, but one that names the encoding the file must be in.
const char* Reason(rapidjson::ParseErrorCode code) {
    return code == rapidjson::kParseErrorStringInvalidEncoding ? "Invalid UTF-8 encoding in string."
                                                               : rapidjson::GetParseError_En(code);
}

// The offset must lie inside the text, since the byte there is read. Callers pass one that a scan
// or a bounds test has already confirmed.
std::string ControlCharacterError(std::string_view text, const std::string& fileName,
                                  std::size_t at) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[at]));
    return fileName + ": line " + std::to_string(LineAt(text, at)) + ": control character " + code +
           " outside an escape, which JSON does not allow";
}

// The power of ten of a JSON number's first significant digit, near enough to tell a number
// too large for a double from one too small (the parser has checked its form); the lowest
// long for zero.
long DecimalExponent(std::string_view number) {
    // Two traces: "123.4" starts at -1 with the digit 1, then gains one for each of 1, 2 and 3,
    // giving 2; "0.05" loses one for the zero after the point and one for the 5, giving -2. A
    // written exponent is added at the end, so "1e400" gives 400.
    long exponent = 0;
    bool significant = false;
    bool fraction = false;
    std::size_t at = number.starts_with('-') ? 1 : 0;
    for (; at < number.size() && number[at] != 'e' && number[at] != 'E'; ++at) {
        if (number[at] == '.') {
            fraction = true;
        } else if (!significant && number[at] != '0') {
            significant = true;
            --exponent;  // the first significant digit stands one place higher than counted
        }
        // Ahead of the point, each digit from the first significant one on raises the exponent.
        // Behind it, zeros before the first significant digit lower it, and later digits change
        // nothing.
        if (number[at] != '.' && (significant ? !fraction : fraction)) {
            exponent += significant ? 1 : -1;
        }
    }
    // Zero has no significant digit whatever exponent follows it, and the lowest value keeps it
    // from passing the caller's test for a number too large.
    if (!significant) return std::numeric_limits<long>::min();
    if (at < number.size()) {
        ++at;
        const bool negative = at < number.size() && number[at] == '-';
        if (at < number.size() && (number[at] == '-' || number[at] == '+')) ++at;
        long power = 0;
        // The cap is applied at each digit, so a very long exponent cannot overflow: the largest
        // intermediate value is 100000 * 10 + 9.
        for (; at < number.size(); ++at) power = std::min(power * 10 + (number[at] - '0'), 100000L);
        exponent += negative ? -power : power;
    }
    return exponent;
}

// Builds the tree from the parser's events. A repeated key keeps its first place and takes
// its last value; a non-negative integer is unsigned, as the rewrite and the fields expect.
class TreeBuilder {
  public:
    using Ch = char;

    explicit TreeBuilder(Json& root) : m_root(root) {}

    bool Null() { return Put(nullptr); }
    bool Bool(bool value) { return Put(value); }
    // Numbers come as their text: the parser's own conversion turns some numbers beyond the
    // range of a double into small ones instead of refusing them.
    bool Int(int) { return false; }
    // With kParseNumbersAsStringsFlag numbers arrive through RawNumber, so the typed number events
    // refuse whatever they are given.
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    // Picks the stored type from the spelling: "5" becomes an unsigned integer, "-5" a signed one
    // and "5.0" a double, which FieldReader::Integer later refuses. The text is bounded by its
    // length, not by a terminator.
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool) {
        const std::string_view number(text, length);
        const char* end = text + length;
        if (number.find_first_of(".eE") == std::string_view::npos) {
            // An integer beyond 64 bits is kept as a double.
            if (number.starts_with('-')) {
                std::int64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc{}) {
                    // "-0" also comes here: its value is 0, so it is stored as unsigned like any
                    // other non-negative integer.
                    return value < 0 ? Put(value) : Put(static_cast<std::uint64_t>(value));
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(text, end, value).ec == std::errc{}) return Put(value);
            }
        }
        double value = 0;
        const auto [stop, failure] = std::from_chars(text, end, value);
        if (failure == std::errc::result_out_of_range) {
            // from_chars reports the same error for numbers too large and too small and leaves the
            // value unset, so the exponent has to decide. "1e400" gives 400 and stops the parser;
            // "1e-400" gives -400 and becomes zero.
            if (DecimalExponent(number) > 0) {
                m_stop = rapidjson::kParseErrorNumberTooBig;
                m_number = number;
                return false;
            }
            value = number.starts_with('-') ? -0.0 : 0.0;  // too small: zero, as strtod
        } else if (failure != std::errc{} || stop != end) {
            m_stop = rapidjson::kParseErrorValueInvalid;
            return false;
        }
        return Put(value);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool) {
        if (!Text({text, length})) return false;
        return Put(std::string(text, length));
    }
    // Remembers the name for the next Slot call. One field is enough even with nested objects,
    // because a container is put in its place under this name before its own keys arrive and
    // overwrite it.
    bool Key(const Ch* text, rapidjson::SizeType length, bool) {
        if (!Text({text, length})) return false;
        m_key.assign(text, length);
        return true;
    }
    bool StartObject() { return Open(Json::object()); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(Json::array()); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // Why this builder stopped the parser.
    rapidjson::ParseErrorCode m_stop = rapidjson::kParseErrorNone;
    // The number it stopped at for being too large.
    std::string m_number;

  private:
    // Records the reason before returning false. The parser itself then reports nothing but a
    // termination, and ParseErrorText takes the real cause from m_stop.
    bool Text(std::string_view text) {
        if (!HoldsEncodedSurrogate(text)) return true;
        m_stop = rapidjson::kParseErrorStringInvalidEncoding;
        return false;
    }
    // The place of the next value. The containers open above it get no other member until
    // it is closed, so the pointers to them stay valid.
    Json& Slot() {
        if (m_open.empty()) return m_root;
        Json& container = *m_open.back();
        if (container.is_array()) {
            // The null is a placeholder that gives the array an element to refer to; Put or Open
            // overwrites it at once.
            container.push_back(nullptr);
            return container.back();
        }
        // Finds the member if the name is already there and appends it otherwise. That is how a
        // repeated key keeps its first place while its value is replaced.
        return container[m_key];
    }
    bool Put(Json value) {
        Slot() = std::move(value);
        return true;
    }
    bool Open(Json value) {
        // The slot must be taken before the push, while the enclosing container is still the last
        // one open. Afterwards Slot would look inside the new container itself.
        Json& slot = Slot();
        slot = std::move(value);
        m_open.push_back(&slot);
        return true;
    }
    bool Close() {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    // The chain of containers still open, innermost last. It is empty before the top-level value
    // and again after it; a scalar at the top level never enters it.
    std::vector<Json*> m_open;
    // The name of the object member whose value comes next. It may be stale inside an array, where
    // Slot does not consult it.
    std::string m_key;
};

// Where and why the parser stopped, in the texts this file's readers have always given.
std::string ParseErrorText(std::string_view text, const std::string& fileName,
                           const rapidjson::ParseResult& parsed, const TreeBuilder& builder) {
    // The parser calls a tab or line break inside a string a bad escape.
    if (parsed.Code() == rapidjson::kParseErrorStringEscapeInvalid &&
        parsed.Offset() < text.size() && static_cast<unsigned char>(text[parsed.Offset()]) < 0x20) {
        // FirstForbiddenJsonByte lets tabs and line breaks through, as they are legal between
        // tokens, so one standing inside a string first shows up here.
        return ControlCharacterError(text, fileName, parsed.Offset());
    }
    // A termination says no more than that the builder returned false, so the cause is taken from
    // the builder. Any other code comes from the parser and already says what is wrong.
    const bool stopped = parsed.Code() == rapidjson::kParseErrorTermination;
    const rapidjson::ParseErrorCode code = stopped ? builder.m_stop : parsed.Code();
    const std::string line = std::to_string(LineAt(text, parsed.Offset()));
    if (code == rapidjson::kParseErrorNumberTooBig) {
        // The parser refuses some such numbers itself, at their first character.
        const std::string number = stopped ? builder.m_number : NumberAt(text, parsed.Offset());
        return fileName + ": line " + line + ": number overflow parsing '" + number + "'";
    }
    return fileName + ": parse error at line " + line + ", column " +
           std::to_string(ColumnAt(text, parsed.Offset())) + ": " + Reason(code);
}

// Without the added flag numbers would reach the builder's typed events, which refuse them.
constexpr unsigned kFullFlags = kSpoolerJsonFlags | rapidjson::kParseNumbersAsStringsFlag;

// SetPrinter re-reads, changes and rewrites the file; one writer at a time in this process.
std::mutex g_writeMutex;

// Reads typed fields out of JSON objects; every failure leaves a text naming the file and
// the field in `m_error`.
class FieldReader {
  public:
    // Keeps references to both strings, so they must outlive the reader.
    FieldReader(const std::string& fileName, std::string& error)
        : m_fileName(fileName), m_error(error) {}

    // Returns false so that a caller can record the text and fail in one expression. A further
    // failure would replace the text, which is why the readers stop at the first one.
    bool Fail(const std::string& where, const std::string& what) {
        m_error = m_fileName + ": " + where + ": " + what;
        return false;
    }

    // An absent optional field leaves `out` untouched, so the record's own default stands. A field
    // present with another type is a failure even when it is optional.
    bool String(const Json& object, const char* key, const std::string& where, std::string& out,
                bool required) {
        auto it = object.find(key);
        if (it == object.end()) return required ? Fail(where + "." + key, "missing") : true;
        if (!it->is_string()) return Fail(where + "." + key, "expected a string");
        out = it->get<std::string>();
        return true;
    }

    // A null and an absent field mean the same: `out` stays as it was.
    bool StringOrNull(const Json& object, const char* key, const std::string& where,
                      std::optional<std::string>& out) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return true;
        if (!it->is_string()) return Fail(where + "." + key, "expected a string or null");
        out = it->get<std::string>();
        return true;
    }

    // Numbers do not stand in for booleans: 0 and 1 are refused.
    bool Bool(const Json& object, const char* key, const std::string& where, bool& out) {
        auto it = object.find(key);
        if (it == object.end()) return true;
        if (!it->is_boolean()) return Fail(where + "." + key, "expected true or false");
        out = it->get<bool>();
        return true;
    }

    template <class T>
    bool Integer(const Json& object, const char* key, const std::string& where, T& out,
                 bool required = false) {
        auto it = object.find(key);
        if (it == object.end()) return required ? Fail(where + "." + key, "missing") : true;
        // The bounds are widened to 64 bits so that the value is compared before it is narrowed.
        // For a 16-bit unsigned field 65536 fails against 65535 instead of turning into 0.
        const auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
        const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        // The text is built only on failure: a description reads thousands of integers.
        const auto outOfRange = [&] {
            return Fail(where + "." + key, "expected an integer from " + std::to_string(min) +
                                               " to " + std::to_string(max));
        };
        // Doubles end here, including 3.0 and integers beyond 64 bits, which the builder stored as
        // doubles.
        if (!it->is_number_integer()) return outOfRange();
        if (it->is_number_unsigned()) {
            auto value = it->get<std::uint64_t>();
            if (value > max) return outOfRange();
            out = static_cast<T>(value);
        } else {
            auto value = it->get<std::int64_t>();
            // The test for a positive value comes before the cast, because a negative value cast
            // to unsigned would look huge. Thus -1 passes for a signed field, while an unsigned
            // one refuses it through its minimum of 0.
            if (value < min || (value > 0 && static_cast<std::uint64_t>(value) > max)) {
                return outOfRange();
            }
            out = static_cast<T>(value);
        }
        return true;
    }

  private:
    const std::string& m_fileName;
    std::string& m_error;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::size_t FirstForbiddenJsonByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: bytes from 0x80 up, as found in UTF-8 text, would
        // otherwise be negative and count as control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
    }
    return std::string_view::npos;
}

// Reads two digits per byte, the high one first, in either case: "0aFF" gives 10 and 255. An empty
// text succeeds with no bytes. After a bad digit `out` still holds the bytes before it, so callers
// must heed the result.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = HexValue(text[i]);
        int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

namespace {

// The inverse of ParseHexBytes, in lower case and with two digits for every byte: 10 becomes "0a".
std::string HexText(std::span<const std::uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

// Fills one queue from its JSON object. Name, port and driver are required; the rest keep the
// record's defaults when absent. The `where` path grows with the nesting, so an error names a
// place such as queues[2].devmode.paperSize.
bool ReadQueue(FieldReader& reader, const Json& item, const std::string& where,
               QueueDescription& queue) {
    if (!item.is_object()) return reader.Fail(where, "expected an object");
    // The chain stops at the first field that fails, so the error text names that field and
    // nothing after it is read.
    if (!reader.String(item, "name", where, queue.name, true) ||
        !reader.String(item, "port", where, queue.port, true) ||
        !reader.String(item, "driver", where, queue.driver, true) ||
        !reader.String(item, "server", where, queue.server, false) ||
        !reader.Integer(item, "attributes", where, queue.attributes) ||
        !reader.Bool(item, "connection", where, queue.connection) ||
        !reader.Bool(item, "openable", where, queue.openable)) {
        return false;
    }
    if (queue.name.empty()) return reader.Fail(where + ".name", "empty queue name");
    auto devmode = item.find("devmode");
    if (devmode == item.end()) return true;
    std::string at = where + ".devmode";
    if (!devmode->is_object()) return reader.Fail(at, "expected an object");
    std::string privateHex;
    if (!reader.Integer(*devmode, "fields", at, queue.fields) ||
        !reader.Integer(*devmode, "paperSize", at, queue.paperSize) ||
        !reader.Integer(*devmode, "paperWidth", at, queue.paperWidth) ||
        !reader.Integer(*devmode, "paperLength", at, queue.paperLength) ||
        !reader.Integer(*devmode, "orientation", at, queue.orientation) ||
        !reader.String(*devmode, "formName", at, queue.formName, false) ||
        !reader.String(*devmode, "private", at, privateHex, false)) {
        return false;
    }
    if (queue.formName.size() > kFormNameChars) {
        return reader.Fail(at + ".formName", "longer than 32 bytes");
    }
    // Checks the digits alone. Whether the bytes fit is decided in ParseDocument, which can look
    // up the queue's driver. An absent member leaves the text empty and yields no bytes.
    if (!ParseHexBytes(privateHex, queue.privateData)) {
        return reader.Fail(at + ".private", "expected an even number of hex digits");
    }
    return true;
}

bool ReadDriver(FieldReader& reader, const Json& item, const std::string& where,
                DriverDescription& driver) {
    if (!item.is_object()) return reader.Fail(where, "expected an object");
    if (!reader.String(item, "name", where, driver.name, true) ||
        !reader.StringOrNull(item, "monitor", where, driver.monitor) ||
        !reader.Integer(item, "privateSize", where, driver.privateSize) ||
        !reader.Bool(item, "fieldsFails", where, driver.fieldsFails)) {
        return false;
    }
    if (driver.name.empty()) return reader.Fail(where + ".name", "empty driver name");
    // The DEVMODE's total size must fit its 16-bit size fields.
    if (driver.privateSize > 0xFFFF - kDevModePublicSize) {
        return reader.Fail(where + ".privateSize", "too large");
    }
    auto papers = item.find("papers");
    if (papers == item.end()) return true;
    if (!papers->is_array()) return reader.Fail(where + ".papers", "expected an array");
    if (papers->size() > kMaxSpoolerPapers) {
        return reader.Fail(where + ".papers",
                           "more than " + std::to_string(kMaxSpoolerPapers) + " entries");
    }
    for (std::size_t i = 0; i < papers->size(); ++i) {
        std::string at = where + ".papers[" + std::to_string(i) + "]";
        const Json& paperItem = (*papers)[i];
        if (!paperItem.is_object()) return reader.Fail(at, "expected an object");
        PaperDescription paper;
        if (!reader.Integer(paperItem, "number", at, paper.number, true) ||
            !reader.String(paperItem, "name", at, paper.name, true) ||
            !reader.Integer(paperItem, "width", at, paper.width, true) ||
            !reader.Integer(paperItem, "length", at, paper.length, true)) {
            return false;
        }
        // A name of exactly 64 bytes passes. It fills its whole DC_PAPERNAMES field, leaving no
        // room for a NUL.
        if (paper.name.size() > kPaperNameBytes) {
            return reader.Fail(at + ".name", "longer than 64 bytes");
        }
        driver.papers.push_back(std::move(paper));
    }
    return true;
}

// Succeeds with a null pointer when the member is absent, which ParseDocument treats as an empty
// list. The pointer leads into `doc`, so it holds only while the document stays alive and
// unchanged.
bool ReadArray(FieldReader& reader, const Json& doc, const char* key, const Json*& array) {
    array = nullptr;
    auto it = doc.find(key);
    if (it == doc.end()) return true;
    if (!it->is_array()) return reader.Fail(key, "expected an array");
    array = &*it;
    return true;
}

// Leaves both the tree and the records behind, since StoreQueueDevMode needs the two together.
// After a failure either may be partly filled and must not be used.
SpoolerResult ParseDocument(std::string_view text, const std::string& fileName, Json& doc,
                            SpoolerDescription& description, std::string& error) {
    description = SpoolerDescription{};
    if (std::size_t at = FirstForbiddenJsonByte(text); at != std::string_view::npos) {
        error = ControlCharacterError(text, fileName, at);
        return SpoolerResult::Malformed;
    }
    // Has to run before the parser, so that text nested too deep is refused before any of it is
    // parsed.
    if (std::size_t line = TooDeepAt(text); line != 0) {
        error = fileName + ": line " + std::to_string(line) + ": nested deeper than " +
                std::to_string(kMaxDepth) + " levels";
        return SpoolerResult::Malformed;
    }
    doc = Json();
    TreeBuilder builder(doc);
    const rapidjson::ParseResult parsed = ParseSpoolerJson<kFullFlags>(text, builder);
    if (parsed.IsError()) {
        error = ParseErrorText(text, fileName, parsed, builder);
        return SpoolerResult::Malformed;
    }
    FieldReader reader(fileName, error);
    if (!doc.is_object()) {
        reader.Fail("top level", "expected an object");
        return SpoolerResult::Malformed;
    }
    const Json* queues = nullptr;
    const Json* drivers = nullptr;
    if (!ReadArray(reader, doc, "queues", queues) || !ReadArray(reader, doc, "drivers", drivers)) {
        return SpoolerResult::Malformed;
    }
    if ((queues != nullptr && queues->size() > kMaxSpoolerQueues) ||
        (drivers != nullptr && drivers->size() > kMaxSpoolerDrivers)) {
        // When both lists are too long, the queues are the ones reported.
        const bool manyQueues = queues != nullptr && queues->size() > kMaxSpoolerQueues;
        reader.Fail(manyQueues ? "queues" : "drivers",
                    "more than " +
                        std::to_string(manyQueues ? kMaxSpoolerQueues : kMaxSpoolerDrivers) +
                        " entries");
        return SpoolerResult::Malformed;
    }
    for (std::size_t i = 0; drivers != nullptr && i < drivers->size(); ++i) {
        std::string where = "drivers[" + std::to_string(i) + "]";
        DriverDescription driver;
        if (!ReadDriver(reader, (*drivers)[i], where, driver)) return SpoolerResult::Malformed;
        // FindDriver ignores ASCII case, so "Laser" and "LASER" count as the same driver. It sees
        // the drivers accepted so far, hence the check before the push.
        if (description.FindDriver(driver.name) != nullptr) {
            reader.Fail(where + ".name", "driver \"" + driver.name + "\" is listed twice");
            return SpoolerResult::Malformed;
        }
        description.drivers.push_back(std::move(driver));
    }
    for (std::size_t i = 0; queues != nullptr && i < queues->size(); ++i) {
        std::string where = "queues[" + std::to_string(i) + "]";
        QueueDescription queue;
        if (!ReadQueue(reader, (*queues)[i], where, queue)) return SpoolerResult::Malformed;
        // A queue whose driver is not listed has a private size of 0, so any private data makes it
        // malformed. Data shorter than the size is accepted; DefaultDevMode pads it with zeros.
        if (queue.privateData.size() > description.PrivateSize(queue)) {
            reader.Fail(where + ".devmode.private",
                        "longer than the driver's private size of " +
                            std::to_string(description.PrivateSize(queue)) + " bytes");
            return SpoolerResult::Malformed;
        }
        description.queues.push_back(std::move(queue));
    }
    // Must follow the loop: the index covers just the queues present when it is built, and name
    // lookups go through it.
    description.IndexQueues();
    return SpoolerResult::Ok;
}

// Hands a missing file on as NotFound, because the callers differ: loading takes it as an empty
// description, storing as an error. A file over the size limit counts as malformed.
SpoolerResult ReadDocument(const std::filesystem::path& file, std::string& text,
                           std::string& error) {
    switch (ReadWholeFile(file, kMaxSpoolerBytes, text, &error)) {
        case ReadFileResult::Ok:
            return SpoolerResult::Ok;
        case ReadFileResult::Missing:
            return SpoolerResult::NotFound;
        case ReadFileResult::TooLarge:
            return SpoolerResult::Malformed;
        case ReadFileResult::IoError:
            return SpoolerResult::IoError;
    }
    return SpoolerResult::IoError;
}

}  // namespace

// emplace keeps an entry that is already there, so the first of several queues wins. With "Lab" at
// 0 and "lab" at 1, each is found by its exact name, while "LAB" gives position 0. Call it again
// after changing the queues, or lookups use stale positions.
void SpoolerDescription::IndexQueues() {
    queueByName.clear();
    queueByFoldedName.clear();
    for (std::size_t i = 0; i < queues.size(); ++i) {
        queueByName.emplace(queues[i].name, i);
        queueByFoldedName.emplace(ToLowerAscii(queues[i].name), i);
    }
}

// The pointer leads into the queue list and is void once that list changes.
const QueueDescription* SpoolerDescription::FindQueueExactly(std::string_view name) const {
    const auto found = queueByName.find(name);
    return found != queueByName.end() ? &queues[found->second] : nullptr;
}

// The exact name goes first, so a queue is not hidden by an earlier one that differs from it just
// in case.
const QueueDescription* SpoolerDescription::FindQueue(std::string_view name) const {
    if (const QueueDescription* queue = FindQueueExactly(name)) return queue;
    const auto found = queueByFoldedName.find(ToLowerAscii(name));
    return found != queueByFoldedName.end() ? &queues[found->second] : nullptr;
}

const DriverDescription* SpoolerDescription::FindDriver(std::string_view name) const {
    for (const DriverDescription& driver : drivers) {
        if (EqualsIgnoreAsciiCase(driver.name, name)) return &driver;
    }
    return nullptr;
}

std::uint16_t SpoolerDescription::PrivateSize(const QueueDescription& queue) const {
    const DriverDescription* driver = FindDriver(queue.driver);
    return driver != nullptr ? driver->privateSize : 0;
}

// Lays out the public part followed by the driver's private part, with both sizes in the header so
// that a reader can find where the private part begins.
std::vector<std::uint8_t> SpoolerDescription::DefaultDevMode(const QueueDescription& queue) const {
    std::uint16_t privateSize = PrivateSize(queue);
    std::vector<std::uint8_t> buffer(kDevModePublicSize + privateSize, 0);
    DevMode devMode = EmptyDevMode();
    // One less than the field's length keeps a place for the terminator, so a long queue name is
    // cut.
    SetFieldText(devMode.dmDeviceName, Utf8Prefix(queue.name, kDeviceNameChars - 1));
    devMode.dmSpecVersion = DM_SPECVERSION;
    devMode.dmSize = static_cast<std::uint16_t>(kDevModePublicSize);
    devMode.dmDriverExtra = privateSize;
    devMode.dmFields = queue.fields;
    devMode.dmOrientation = queue.orientation;
    devMode.dmPaperSize = queue.paperSize;
    devMode.dmPaperLength = queue.paperLength;
    devMode.dmPaperWidth = queue.paperWidth;
    SetFieldText(devMode.dmFormName, queue.formName);
    WriteDevMode(buffer, devMode);
    // Needs private data no longer than the driver's private size, or the copy would run past the
    // buffer; ParseDocument enforces this. Shorter data leaves the zeros the buffer was created
    // with.
    std::copy(queue.privateData.begin(), queue.privateData.end(),
              buffer.begin() + kDevModePublicSize);
    return buffer;
}

SpoolerResult ParseSpoolerDescription(std::string_view text, const std::string& fileName,
                                      SpoolerDescription& description, std::string& error) {
    // The usual file is read without a JSON tree; anything else the full way, which alone
    // gives the error texts. The quick reading needs no nesting check first: it stops at the
    // first level deeper than the format has, before the parser goes down into it.
    if (ReadPlainSpoolerDescription(text, description)) {
        return SpoolerResult::Ok;
    }
    // Whatever the quick reading left in the description does no harm, since ParseDocument begins
    // by resetting it.
    return ParseSpoolerDescriptionFully(text, fileName, description, error);
}

SpoolerResult ParseSpoolerDescriptionFully(std::string_view text, const std::string& fileName,
                                           SpoolerDescription& description, std::string& error) {
    // The tree can go on return because the records hold their own copies of its texts.
    Json doc;
    return ParseDocument(text, fileName, doc, description, error);
}

SpoolerResult LoadSpoolerDescription(const std::filesystem::path& file,
                                     SpoolerDescription& description, std::string& error) {
    description = SpoolerDescription{};
    std::string text;
    SpoolerResult result = ReadDocument(file, text, error);
    // The description was reset above, so a missing file gives an empty one and counts as success.
    if (result == SpoolerResult::NotFound) return SpoolerResult::Ok;
    if (result != SpoolerResult::Ok) return result;
    return ParseSpoolerDescription(text, file.string(), description, error);
}

SpoolerResult StoreQueueDevMode(const std::filesystem::path& file, std::string_view queueName,
                                std::span<const std::uint8_t> devMode, std::string& error) {
    DevMode header;
    if (!ReadDevMode(devMode, header) || header.dmSize < kDevModePublicSize) {
        error = "the DEVMODE is shorter than its 156-byte public part";
        return SpoolerResult::InvalidArgument;
    }
    // Held from the read to the write. If two calls could both read the old text, the later write
    // would drop the earlier one's change.
    std::lock_guard lock(g_writeMutex);
    std::string text;
    SpoolerResult result = ReadDocument(file, text, error);
    if (result == SpoolerResult::NotFound) error = file.string() + ": no such file";
    if (result != SpoolerResult::Ok) return result;
    Json doc;
    SpoolerDescription description;
    // Called directly, past the quick reader, because the rewrite needs the tree. Members that the
    // records do not know stay in it and so survive the rewrite.
    result = ParseDocument(text, file.string(), doc, description, error);
    if (result != SpoolerResult::Ok) return result;

    // Case is not ignored here: "lab" does not change a queue called "Lab".
    const QueueDescription* found = description.FindQueueExactly(queueName);
    if (found == nullptr) {
        error = file.string() + ": no queue \"" + std::string(queueName) + "\"";
        return SpoolerResult::NotFound;
    }
    const QueueDescription& queue = *found;
    // The record's position is also its position in the JSON array, because ParseDocument adds one
    // record per element in order or fails altogether.
    const std::size_t index = static_cast<std::size_t>(found - description.queues.data());
    std::uint16_t privateSize = description.PrivateSize(queue);
    std::vector<std::uint8_t> privateData = queue.privateData;
    // Brings the stored part to the driver's full size, padded with zeros. It is what gets written
    // when the given DEVMODE brings no matching private part.
    privateData.resize(privateSize, 0);
    // The second test guards the subtraction in the third, which would wrap for a buffer shorter
    // than dmSize. With dmSize 156 and a private size of 10, the buffer must hold at least 166
    // bytes.
    if (header.dmDriverExtra == privateSize && devMode.size() >= header.dmSize &&
        devMode.size() - header.dmSize >= privateSize) {
        // Starts at dmSize rather than at 156, so a public part longer than the known one is
        // stepped over.
        privateData.assign(devMode.begin() + header.dmSize,
                           devMode.begin() + header.dmSize + privateSize);
    }

    try {
        Json& stored = doc["queues"][index]["devmode"];
        // Looking the member up created it as null if it was absent, and it becomes an object
        // here. An existing object keeps its other members.
        if (!stored.is_object()) stored = Json::object();
        stored["fields"] = header.dmFields;
        stored["paperSize"] = header.dmPaperSize;
        stored["paperWidth"] = header.dmPaperWidth;
        stored["paperLength"] = header.dmPaperLength;
        stored["orientation"] = header.dmOrientation;
        stored["formName"] = FieldText(header.dmFormName);
        stored["private"] = HexText(privateData);
        text = doc.dump(2) + "\n";
    } catch (const Json::exception&) {
        // dump refuses text that is not UTF-8, which only the form name can bring in.
        error = "the DEVMODE's form name is not UTF-8 text";
        return SpoolerResult::InvalidArgument;
    }
    // The file is first touched here, after the dump has succeeded, so every earlier return leaves
    // it as it was.
    if (!WriteFileAtomically(file, text, 0644, &error)) return SpoolerResult::IoError;
    return SpoolerResult::Ok;
}

}  // namespace platform::detail
