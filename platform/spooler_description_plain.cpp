/*
 * Turns the text of a spooler description into a SpoolerDescription in one pass, with no JSON
 * tree, and gives up at the first thing out of the ordinary. The parser calls PlainReader once per
 * JSON event; m_in says which container is open, m_field which key still waits for its value, and
 * the two together pick the member a value goes to. Queues, drivers and papers are filled in
 * working members and moved into their lists when their object closes. Finish must come last,
 * after a parse without error: it makes the check that needs all drivers and hands over the
 * result.
 */
#include "platform/spooler_description_plain.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/devmode.h"
#include "platform/spooler_json.h"

namespace platform::detail {
namespace {

// Where the reader stands: the container whose next event comes.
enum class In { Start, Top, Queues, Queue, DevMode, Drivers, Driver, Papers, Paper, End };

// The field the next value belongs to.
enum class Field {
    // No key is waiting for a value: the state after a container opens or closes and after a value
    // is taken.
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

// A Field may stand in several tables (Name is in three), so it means something only together with
// the open container.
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
    // The lower bound is compared signed and the upper one unsigned, because the maximum of a
    // 64-bit unsigned T does not fit std::int64_t.
    const auto min = static_cast<std::int64_t>(std::numeric_limits<T>::min());
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // Only a positive value may be cast for the upper test: -1 would become 2^64-1 and be refused
    // even for a signed T. With a signed 16-bit T, -5 passes both tests, while 40000 exceeds 32767
    // and fails.
    if (value < min || (value > 0 && static_cast<std::uint64_t>(value) > max)) return false;
    out = static_cast<T>(value);
    return true;
}

template <class T>
bool Fit(std::uint64_t value, T& out) {
    // An unsigned value cannot lie below the minimum, so one test is enough.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
}

// Takes the parser's events and builds the description; answers false (which stops the
// parser) at the first event a plain file does not have.
class PlainReader {
  public:
    using Ch = char;

    bool Null() {
        // Only a driver's monitor may be null, which leaves it unset.
        if (m_in != In::Driver || m_field != Field::Monitor) return false;
        return Took();
    }
    bool Bool(bool value) {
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
    // The parser reports an integer through one of four calls, by sign and size. Widening to one
    // signed and one unsigned 64-bit type loses nothing and leaves Integer two cases.
    bool Int(int value) { return Integer(static_cast<std::int64_t>(value)); }
    bool Uint(unsigned value) { return Integer(static_cast<std::uint64_t>(value)); }
    bool Int64(std::int64_t value) { return Integer(value); }
    bool Uint64(std::uint64_t value) { return Integer(value); }
    // Numbers with a fraction or an exponent, and integers too large for 64 bits, arrive here; so
    // even 1.0 is refused for an integer field.
    bool Double(double) { return false; }
    // The parser calls this only when asked to pass numbers as strings, which kSpoolerJsonFlags
    // does not do.
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* text, rapidjson::SizeType length, bool) {
        // Stays null when the open container and waiting key take no string, which refuses the
        // value below.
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
            // An empty string still sets the monitor, unlike null, which leaves it without a
            // value.
            if (m_field == Field::Monitor) out = &m_driver.monitor.emplace();
        } else if (m_in == In::Paper && m_field == Field::Name) {
            out = &m_paper.name;
        }
        if (out == nullptr || HoldsEncodedSurrogate({text, length})) return false;
        out->assign(text, length);
        return Took();
    }
    bool StartObject() {
        if (m_in == In::Start) return Enter(In::Top);
        if (m_in == In::Queues) {
            // The last queue was moved from, and optional fields may be absent from this one, so
            // it must start from the defaults.
            m_queue = QueueDescription{};
            // Kept outside m_queue, so it needs its own reset; otherwise a queue without "private"
            // would take the hex text of the queue before it.
            m_private.clear();
            return Enter(In::Queue);
        }
        if (m_in == In::Queue && m_field == Field::DevMode) return Enter(In::DevMode);
        if (m_in == In::Drivers) {
            m_driver = DriverDescription{};
            return Enter(In::Driver);
        }
        if (m_in == In::Papers) {
            // Papers are counted as they open, so one too many is refused before its fields are
            // read; queues and drivers are counted as they close.
            if (m_driver.papers.size() >= kMaxSpoolerPapers) return false;
            m_paper = PaperDescription{};
            return Enter(In::Paper);
        }
        return false;
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool) {
        const std::string_view name(text, length);
        switch (m_in) {
            case In::Top:
                return Known(kTopKeys, name);
            case In::Queue:
                return Known(kQueueKeys, name);
            case In::DevMode:
                return Known(kDevModeKeys, name);
            case In::Driver:
                return Known(kDriverKeys, name);
            case In::Paper:
                return Known(kPaperKeys, name);
            default:
                return false;
        }
    }
    // Required fields are checked on closing, as keys may come in any order. Seen looks at the
    // current depth, so each check must run before Leave lowers it. A key marked as seen also had
    // its value accepted, or the parser would have stopped there.
    bool EndObject(rapidjson::SizeType) {
        switch (m_in) {
            case In::Top:
                // Neither top key is required: {} gives a description without queues or drivers.
                return Leave(In::End);
            case In::Queue:
                if (!Seen(Field::Name) || !Seen(Field::Port) || !Seen(Field::Driver) ||
                    m_queue.name.empty() || m_queue.formName.size() > kFormNameChars) {
                    return false;
                }
                {
                    std::vector<std::uint8_t> privateData;
                    if (!ParseHexBytes(m_private, privateData)) return false;
                    m_queue.privateData = std::move(privateData);
                }
                if (m_description.queues.size() >= kMaxSpoolerQueues) return false;
                m_description.queues.push_back(std::move(m_queue));
                return Leave(In::Queues);
            case In::DevMode:
                // The devmode's values went straight into m_queue, so nothing is left to store.
                return Leave(In::Queue);
            case In::Driver:
                // Public and private size together may not exceed 0xFFFF; subtracting on the
                // constant's side keeps the sum from wrapping. A name that FindDriver already
                // finds is refused as a duplicate.
                if (!Seen(Field::Name) || m_driver.name.empty() ||
                    m_driver.privateSize > 0xFFFF - kDevModePublicSize ||
                    m_description.drivers.size() >= kMaxSpoolerDrivers ||
                    m_description.FindDriver(m_driver.name) != nullptr) {
                    return false;
                }
                m_description.drivers.push_back(std::move(m_driver));
                return Leave(In::Drivers);
            case In::Paper:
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
    bool StartArray() {
        // Entering an array clears m_field, so its elements can only be objects: a bare value or a
        // nested array matches no case and is refused.
        if (m_in == In::Top && m_field == Field::Queues) return Enter(In::Queues);
        if (m_in == In::Top && m_field == Field::Drivers) return Enter(In::Drivers);
        if (m_in == In::Driver && m_field == Field::Papers) return Enter(In::Papers);
        return false;
    }
    bool EndArray(rapidjson::SizeType) {
        if (m_in == In::Queues || m_in == In::Drivers) return Leave(In::Top);
        if (m_in == In::Papers) return Leave(In::Driver);
        return false;
    }

    // The description once the whole text was read plainly; false otherwise.
    bool Finish(SpoolerDescription& description) {
        if (m_in != In::End) return false;
        // This waits until the end because "drivers" may follow "queues" in the text, and the size
        // allowed for a queue's private data is known only once all drivers are read.
        for (const QueueDescription& queue : m_description.queues) {
            if (queue.privateData.size() > m_description.PrivateSize(queue)) return false;
        }
        m_description.IndexQueues();
        // The caller's object is written only here, after the last check, so every refusal leaves
        // it as it was.
        description = std::move(m_description);
        return true;
    }

  private:
    // The fields seen in each open object, one bit per field, by depth.
    using Bits = std::uint32_t;
    // The bit is the enumerator's position: Name is the fourth, value 3, so its bit is 8.
    static Bits Bit(Field field) { return Bits{1} << static_cast<unsigned>(field); }
    bool Seen(Field field) const { return (m_seen[m_depth] & Bit(field)) != 0; }

    // Marks the key as seen and makes it the waiting field. The type is written "struct Key"
    // because the member function Key hides its name inside this class.
    template <std::size_t N>
    bool Known(const struct Key (&keys)[N], std::string_view name) {
        for (const struct Key& key : keys) {
            if (key.text == name) {
                if (Seen(key.field)) return false;  // repeated: the full reading decides
                m_seen[m_depth] |= Bit(key.field);
                m_field = key.field;
                return true;
            }
        }
        return false;
    }

    // The parser goes down into a nested value only once its start was accepted, so refusing
    // a level deeper than the format has bounds its recursion too.
    bool Enter(In in) {
        // A paper is the deepest object: top 1, drivers 2, driver 3, papers 4, paper 5. From depth
        // 5 the test is 6 >= 6, so nothing opens below it.
        if (m_depth + 1 >= kDepths) return false;
        ++m_depth;
        // Only the new level is cleared; the parent's bits survive, so a second "devmode" in the
        // same queue is still recognised after the first has closed.
        m_seen[m_depth] = 0;
        m_in = in;
        m_field = Field::None;
        return true;
    }
    bool Leave(In in) {
        // Runs only for the end of a container that Enter accepted, so the depth cannot fall below
        // zero.
        --m_depth;
        m_in = in;
        m_field = Field::None;
        return true;
    }
    bool Took() {
        m_field = Field::None;
        return true;
    }

    // V is one of the two 64-bit types and selects the matching Fit. When no field matches, or the
    // value is out of range, fits stays false and the parse stops.
    template <class V>
    bool Integer(V value) {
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
    // Ties the levels accepted here to the shared nesting limit: raising kDepths beyond it fails
    // to compile.
    static_assert(kDepths - 1 <= kMaxSpoolerNesting);

    In m_in = In::Start;
    Field m_field = Field::None;
    // Index into m_seen; 0 is the state before the top object opens and after it closes.
    std::size_t m_depth = 0;
    Bits m_seen[kDepths] = {};
    SpoolerDescription m_description;
    QueueDescription m_queue;
    std::string m_private;
    DriverDescription m_driver;
    PaperDescription m_paper;
};

// Length is the last enumerator, with value 24. A field added after it would escape this check, so
// the assertion must name whichever comes last.
static_assert(static_cast<unsigned>(Field::Length) < 32, "one bit per field");

}  // namespace

bool ReadPlainSpoolerDescription(std::string_view text, SpoolerDescription& description) {
    // The parser takes a NUL for the end of the text, and the full reading refuses every
    // raw control character with its line.
    if (FirstForbiddenJsonByte(text) != std::string_view::npos) return false;
    PlainReader reader;
    // A false answer from the reader ends the parse with an error too, so a syntax fault and a
    // refused event look the same here, and the partly built description is dropped with the
    // reader.
    if (ParseSpoolerJson<kSpoolerJsonFlags>(text, reader).IsError()) return false;
    return reader.Finish(description);
}

}  // namespace platform::detail
