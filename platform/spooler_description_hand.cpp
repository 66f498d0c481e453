/*
 * Reads the plain form of a spooler.json text into a SpoolerDescription in one pass, without
 * building a JSON tree, and gives up with false on anything it does not take. A scanner for very
 * simple JSON, or the nlohmann SAX parser where the scanner falls short, sends events to one
 * reader class. The reader is a state machine: the open container and the last key decide where a
 * value goes, and an element is checked and appended when its object closes. Checks that need the
 * whole text wait for the final call, which alone hands over the result.
 */
#include "platform/spooler_description_plain.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/devmode.h"

namespace platform::detail {
namespace {

using Json = nlohmann::ordered_json;

// Where the reader stands: the container whose next event comes.
enum class In { Start, Top, Queues, Queue, DevMode, Drivers, Driver, Papers, Paper, End };

// The field the next value belongs to.
enum class Field {
    // Stands between values: a key sets the field and the value after it resets it. Directly
    // inside an array no key comes, so a bare number in the queues list meets None and is refused.
    None,
    Queues,
    Drivers,
    Name,
    Port,
    Driver,
    Server,
    Attributes,
    Connection,
    Openable,
    DevMode,
    Fields,
    PaperSize,
    PaperWidth,
    PaperLength,
    Orientation,
    FormName,
    Private,
    Monitor,
    PrivateSize,
    FieldsFails,
    Papers,
    Number,
    Width,
    Length,
};

struct Key {
    std::string_view text;
    Field field;
};

// One table per kind of object. Name is shared by queues, drivers and papers, so the value
// handlers must test the container as well as the field.
constexpr Key kTopKeys[] = {{"queues", Field::Queues}, {"drivers", Field::Drivers}};
constexpr Key kQueueKeys[] = {{"name", Field::Name},
                              {"port", Field::Port},
                              {"driver", Field::Driver},
                              {"server", Field::Server},
                              {"attributes", Field::Attributes},
                              {"connection", Field::Connection},
                              {"openable", Field::Openable},
                              {"devmode", Field::DevMode}};
constexpr Key kDevModeKeys[] = {
    {"fields", Field::Fields},           {"paperSize", Field::PaperSize},
    {"paperWidth", Field::PaperWidth},   {"paperLength", Field::PaperLength},
    {"orientation", Field::Orientation}, {"formName", Field::FormName},
    {"private", Field::Private}};
constexpr Key kDriverKeys[] = {{"name", Field::Name},
                               {"monitor", Field::Monitor},
                               {"privateSize", Field::PrivateSize},
                               {"fieldsFails", Field::FieldsFails},
                               {"papers", Field::Papers}};
constexpr Key kPaperKeys[] = {{"name", Field::Name},
                              {"number", Field::Number},
                              {"width", Field::Width},
                              {"length", Field::Length}};

// The same range rule as the full reading's integer fields.
template <class T>
bool Fit(std::int64_t value, T& out) {
    // The upper limit is compared unsigned, which is right only for positive values, hence the
    // test for value > 0. For a uint16_t, -1 lies below the minimum 0 and is refused; for an
    // int16_t, 40000 exceeds 32767 and is refused. On refusal `out` keeps its value.
    const auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (value < min || (value > 0 && static_cast<std::uint64_t>(value) > max)) return false;
    out = static_cast<T>(value);
    return true;
}

template <class T>
bool Fit(std::uint64_t value, T& out) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
}

// Each handler returns true to go on and false to stop the reading. The state belongs to one text:
// a reader that has taken events cannot start over, so each pass needs a new one.
class PlainReader : public nlohmann::json_sax<Json> {
  public:
    bool null() override {
        // Only a driver's monitor may be null, which leaves it unset.
        return Take(Field::Monitor);
    }
    bool boolean(bool value) override {
        switch (m_field) {
            case Field::Connection:
                if (m_in != In::Queue) return false;
                m_queue.connection = value;
                return Took();
            case Field::Openable:
                if (m_in != In::Queue) return false;
                m_queue.openable = value;
                return Took();
            case Field::FieldsFails:
                if (m_in != In::Driver) return false;
                m_driver.fieldsFails = value;
                return Took();
            default:
                return false;
        }
    }
    bool number_integer(number_integer_t value) override { return Integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return Integer(value); }
    // Refuses fractions and exponents even when the value is whole, such as 1.0, and integers too
    // large for 64 bits, which the parser reports as floats.
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override {
        // Stays null where no string belongs, such as for attributes, and the reading then stops.
        // Accepted text is moved from `value`, so a caller must not use it afterwards.
        std::string* out = nullptr;
        if (m_in == In::Queue) {
            if (m_field == Field::Name) out = &m_queue.name;
            if (m_field == Field::Port) out = &m_queue.port;
            if (m_field == Field::Driver) out = &m_queue.driver;
            if (m_field == Field::Server) out = &m_queue.server;
        } else if (m_in == In::DevMode) {
            if (m_field == Field::FormName) out = &m_queue.formName;
            if (m_field == Field::Private) out = &m_private;
        } else if (m_in == In::Driver) {
            if (m_field == Field::Name) out = &m_driver.name;
            if (m_field == Field::Monitor) {
                // The monitor is an optional, so it cannot be reached through the string pointer
                // the other fields use.
                m_driver.monitor = std::move(value);
                return Took();
            }
        } else if (m_in == In::Paper && m_field == Field::Name) {
            out = &m_paper.name;
        }
        if (out == nullptr) return false;
        *out = std::move(value);
        return Took();
    }
    // List elements begin from fresh defaults, so nothing of the previous queue, driver or paper
    // carries over into the next.
    bool start_object(std::size_t) override {
        if (m_in == In::Start) return Enter(In::Top);
        if (m_in == In::Queues) {
            m_queue = QueueDescription{};
            m_private.clear();
            return Enter(In::Queue);
        }
        // Nothing is reset here: the devmode fields are written into the queue already begun.
        if (m_in == In::Queue && m_field == Field::DevMode) return Enter(In::DevMode);
        if (m_in == In::Drivers) {
            m_driver = DriverDescription{};
            return Enter(In::Driver);
        }
        if (m_in == In::Papers) {
            // Checked at the opening brace: with 1024 papers stored, the next one is refused
            // before it is read.
            if (m_driver.papers.size() >= kMaxSpoolerPapers) return false;
            m_paper = PaperDescription{};
            return Enter(In::Paper);
        }
        return false;
    }
    bool key(string_t& text) override {
        switch (m_in) {
            case In::Top:
                return Known(kTopKeys, text);
            case In::Queue:
                return Known(kQueueKeys, text);
            case In::DevMode:
                return Known(kDevModeKeys, text);
            case In::Driver:
                return Known(kDriverKeys, text);
            case In::Paper:
                return Known(kPaperKeys, text);
            default:
                return false;
        }
    }
    bool end_object() override {
        switch (m_in) {
            case In::Top:
                return Leave(In::End);
            case In::Queue:
                // Name, port and driver must be present, but only the name must be non-empty;
                // other absent keys keep their defaults. Queues of the same name are all kept,
                // unlike drivers.
                if (!Seen(Field::Name) || !Seen(Field::Port) || !Seen(Field::Driver) ||
                    m_queue.name.empty() || m_queue.formName.size() > kFormNameChars) {
                    return false;
                }
                {
                    std::vector<std::uint8_t> privateData;
                    // Only the digits are checked here. The length has to wait for Finish, because
                    // the driver may be listed later in the file.
                    if (!ParseHexBytes(m_private, privateData)) return false;
                    m_queue.privateData = std::move(privateData);
                }
                if (m_description.queues.size() >= kMaxSpoolerQueues) return false;
                m_description.queues.push_back(std::move(m_queue));
                return Leave(In::Queues);
            case In::DevMode:
                return Leave(In::Queue);
            case In::Driver:
                // The size limit keeps the public and private parts together within 65535 bytes,
                // the most a 16-bit size can hold. FindDriver ignores ASCII case, so a driver
                // "abc" after "ABC" ends the reading.
                if (!Seen(Field::Name) || m_driver.name.empty() ||
                    m_driver.privateSize > 0xFFFF - kDevModePublicSize ||
                    m_description.drivers.size() >= kMaxSpoolerDrivers ||
                    m_description.FindDriver(m_driver.name) != nullptr) {
                    return false;
                }
                m_description.drivers.push_back(std::move(m_driver));
                return Leave(In::Drivers);
            case In::Paper:
                // A paper needs all four of its keys, though its name may be empty.
                if (!Seen(Field::Name) || !Seen(Field::Number) || !Seen(Field::Width) ||
                    !Seen(Field::Length) || m_paper.name.size() > kPaperNameBytes) {
                    return false;
                }
                m_driver.papers.push_back(std::move(m_paper));
                return Leave(In::Papers);
            default:
                return false;
        }
    }
    bool start_array(std::size_t) override {
        if (m_in == In::Top && m_field == Field::Queues) return Enter(In::Queues);
        if (m_in == In::Top && m_field == Field::Drivers) return Enter(In::Drivers);
        if (m_in == In::Driver && m_field == Field::Papers) return Enter(In::Papers);
        return false;
    }
    bool end_array() override {
        // Both lists return to Top, so they may come in either order.
        if (m_in == In::Queues || m_in == In::Drivers) return Leave(In::Top);
        if (m_in == In::Papers) return Leave(In::Driver);
        return false;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // The description once the whole text was read plainly; false otherwise.
    bool Finish(SpoolerDescription& description) {
        // End is reached only when the top object closes.
        if (m_in != In::End) return false;
        // A queue whose driver is not listed has a private size of 0, so it passes only without
        // private data.
        for (const QueueDescription& queue : m_description.queues) {
            if (queue.privateData.size() > m_description.PrivateSize(queue)) return false;
        }
        // The index needs the complete list of queues. `description` is written last, so a refused
        // text leaves the caller's object as it was.
        m_description.IndexQueues();
        description = std::move(m_description);
        return true;
    }

  private:
    // The fields seen in each open object, one bit per field, by depth.
    using Bits = std::uint32_t;
    // Name, for example, has the value 3, so its bit is 8.
    static Bits Bit(Field field) { return Bits{1} << static_cast<unsigned>(field); }
    // Looks at the innermost open object, so end_object must ask before Leave lowers the depth.
    bool Seen(Field field) const { return (m_seen[m_depth] & Bit(field)) != 0; }

    template <std::size_t N>
    bool Known(const Key (&keys)[N], const string_t& text) {
        // An unknown key is not skipped: it ends the plain reading.
        for (const Key& key : keys) {
            if (key.text == text) {
                if (Seen(key.field)) return false;  // repeated: the full reading decides
                m_seen[m_depth] |= Bit(key.field);
                m_field = key.field;
                return true;
            }
        }
        return false;
    }

    bool Enter(In in) {
        if (m_depth + 1 >= kDepths) return false;
        ++m_depth;
        // Clears the new level alone, so one queue does not see the keys of the queue before it.
        m_seen[m_depth] = 0;
        m_in = in;
        m_field = Field::None;
        return true;
    }
    // The parent's bits are left as they were: a queue whose devmode has closed still knows it had
    // one, and a second devmode key is refused.
    bool Leave(In in) {
        --m_depth;
        m_in = in;
        m_field = Field::None;
        return true;
    }
    bool Took() {
        m_field = Field::None;
        return true;
    }
    bool Take(Field field) {
        if (m_in != In::Driver || m_field != field) return false;
        return Took();
    }

    template <class V>
    bool Integer(V value) {
        // Stays false where no integer belongs. V picks the Fit overload and the target's type
        // sets the range: 65535 fits privateSize here, though end_object then refuses it as too
        // large.
        bool fits = false;
        if (m_in == In::Queue && m_field == Field::Attributes) {
            fits = Fit(value, m_queue.attributes);
        } else if (m_in == In::DevMode) {
            if (m_field == Field::Fields) fits = Fit(value, m_queue.fields);
            if (m_field == Field::PaperSize) fits = Fit(value, m_queue.paperSize);
            if (m_field == Field::PaperWidth) fits = Fit(value, m_queue.paperWidth);
            if (m_field == Field::PaperLength) fits = Fit(value, m_queue.paperLength);
            if (m_field == Field::Orientation) fits = Fit(value, m_queue.orientation);
        } else if (m_in == In::Driver && m_field == Field::PrivateSize) {
            fits = Fit(value, m_driver.privateSize);
        } else if (m_in == In::Paper) {
            if (m_field == Field::Number) fits = Fit(value, m_paper.number);
            if (m_field == Field::Width) fits = Fit(value, m_paper.width);
            if (m_field == Field::Length) fits = Fit(value, m_paper.length);
        }
        return fits && Took();
    }

    // Top, queues/drivers, queue/driver, devmode/papers, paper: five levels and the start.
    static constexpr std::size_t kDepths = 6;
    static_assert(kDepths - 1 <= kMaxSpoolerNesting);

    In m_in = In::Start;
    Field m_field = Field::None;
    // Index into m_seen: 0 before the top object, 5 inside a paper.
    std::size_t m_depth = 0;
    Bits m_seen[kDepths] = {};
    // Takes the finished elements; Finish moves it out, so that call can succeed only once.
    SpoolerDescription m_description;
    QueueDescription m_queue;
    // The hex text of the open queue's private data, kept until the queue closes.
    std::string m_private;
    DriverDescription m_driver;
    PaperDescription m_paper;
};

// Length must stay the last enumerator for this check to cover every field. It is 24 now.
static_assert(static_cast<unsigned>(Field::Length) < 32, "one bit per field");

// Drives a reader over the simplest JSON: strings of printable ASCII without escapes,
// integers of at most 18 digits without fraction or exponent, no byte order mark. Such a
// text means exactly what the JSON parser makes of it, event by event, and is read several
// times faster; anything beyond it is left to the parser. The reader bounds the nesting,
// so the recursion stays within its few levels.
class SimpleScan {
  public:
    // Refused means the reader turned down an event, which the parser would only repeat. Beyond
    // means the text is broken or outside this scanner's syntax, so the parser must decide.
    enum class Outcome { Read, Refused, Beyond };

    SimpleScan(std::string_view text, PlainReader& reader) : m_text(text), m_reader(reader) {}

    Outcome Run() {
        SkipSpace();
        if (Outcome outcome = Value(); outcome != Outcome::Read) return outcome;
        SkipSpace();
        // Text left after the top value is not judged here but passed on as Beyond.
        return m_at == m_text.size() ? Outcome::Read : Outcome::Beyond;
    }

  private:
    static Outcome Said(bool accepted) { return accepted ? Outcome::Read : Outcome::Refused; }

    bool At(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

    void SkipSpace() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++m_at;
        }
    }

    bool Word(std::string_view word) {
        // Near the end substr yields a shorter piece, so a cut-off "tru" does not match. What
        // follows the word is not looked at: "truex" passes here and fails at the next separator
        // test.
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool String(std::string& out) {
        const std::size_t start = ++m_at;  // past the opening quote
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                out.assign(m_text.data() + start, m_at - start);
                ++m_at;
                return true;
            }
            // A byte of 0x80 or more is negative where char is signed and above 0x7E where it is
            // not, so it is turned away on either platform.
            if (c < 0x20 || c > 0x7E || c == '\\') return false;
            ++m_at;
        }
        return false;
    }

    Outcome Number() {
        const bool negative = At('-');
        if (negative) ++m_at;
        const std::size_t start = m_at;
        std::uint64_t value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(m_text[m_at] - '0');
            ++m_at;
        }
        const std::size_t digits = m_at - start;
        // Eighteen digits stay below 2^63, so the cast and negation below cannot overflow. A
        // longer run may wrap `value` in the loop, which is defined for unsigned types, and is
        // dropped here. JSON allows 0 but not 07.
        if (digits == 0 || digits > 18 || (digits > 1 && m_text[start] == '0') || At('.') ||
            At('e') || At('E')) {
            return Outcome::Beyond;
        }
        if (negative) return Said(m_reader.number_integer(-static_cast<std::int64_t>(value)));
        return Said(m_reader.number_unsigned(value));
    }

    Outcome Value() {
        if (m_at >= m_text.size()) return Outcome::Beyond;
        switch (m_text[m_at]) {
            case '{':
                return Object();
            case '[':
                return Array();
            case '"': {
                std::string text;
                if (!String(text)) return Outcome::Beyond;
                return Said(m_reader.string(text));
            }
            case 't':
                return Word("true") ? Said(m_reader.boolean(true)) : Outcome::Beyond;
            case 'f':
                return Word("false") ? Said(m_reader.boolean(false)) : Outcome::Beyond;
            case 'n':
                return Word("null") ? Said(m_reader.null()) : Outcome::Beyond;
            // Any other character lands here too and, having no digits, gives Beyond.
            default:
                return Number();
        }
    }

    Outcome Object() {
        ++m_at;
        // The SAX interface uses -1 for an unknown element count. The reader is asked before any
        // recursion, so its depth check bounds the recursion as well.
        if (!m_reader.start_object(static_cast<std::size_t>(-1))) return Outcome::Refused;
        SkipSpace();
        if (At('}')) {
            ++m_at;
            return Said(m_reader.end_object());
        }
        while (true) {
            std::string key;
            // Also reached after a comma, so a trailing comma before the closing brace gives
            // Beyond.
            if (!At('"') || !String(key)) return Outcome::Beyond;
            if (!m_reader.key(key)) return Outcome::Refused;
            SkipSpace();
            if (!At(':')) return Outcome::Beyond;
            ++m_at;
            SkipSpace();
            if (Outcome outcome = Value(); outcome != Outcome::Read) return outcome;
            SkipSpace();
            if (At('}')) {
                ++m_at;
                return Said(m_reader.end_object());
            }
            if (!At(',')) return Outcome::Beyond;
            ++m_at;
            SkipSpace();
        }
    }

    Outcome Array() {
        ++m_at;
        if (!m_reader.start_array(static_cast<std::size_t>(-1))) return Outcome::Refused;
        SkipSpace();
        if (At(']')) {
            ++m_at;
            return Said(m_reader.end_array());
        }
        while (true) {
            // After a trailing comma the closing bracket reaches Number, which finds no digits and
            // gives Beyond.
            if (Outcome outcome = Value(); outcome != Outcome::Read) return outcome;
            SkipSpace();
            if (At(']')) {
                ++m_at;
                return Said(m_reader.end_array());
            }
            if (!At(',')) return Outcome::Beyond;
            ++m_at;
            SkipSpace();
        }
    }

    // Neither the text nor the reader is owned; both must outlive the scan.
    std::string_view m_text;
    PlainReader& m_reader;
    std::size_t m_at = 0;
};

}  // namespace

// False means only that the text was not read plainly, not that it is malformed; `description` is
// then unchanged.
bool ReadPlainSpoolerDescriptionByHand(std::string_view text, SpoolerDescription& description) {
    if (FirstForbiddenJsonByte(text) != std::string_view::npos) return false;
    {
        // Lives only in this block: after Beyond it may be half filled, and the parser has to send
        // its events from the start to a new reader.
        PlainReader reader;
        switch (SimpleScan(text, reader).Run()) {
            case SimpleScan::Outcome::Read:
                return reader.Finish(description);
            case SimpleScan::Outcome::Refused:
                return false;
            case SimpleScan::Outcome::Beyond:
                break;
        }
    }
    PlainReader reader;
    try {
        // False both for a refused event and for a syntax error, which includes extra text after
        // the top value.
        if (!Json::sax_parse(text, &reader)) return false;
    } catch (const Json::exception&) {
        return false;
    }
    return reader.Finish(description);
}

}  // namespace platform::detail
