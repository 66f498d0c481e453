/*
 * Filters a binary IPP message, dropping attribute values past the cap and passing the rest
 * through unchanged. Feed is a state machine whose state, counters and partly read lengths live in
 * the object, so the input may be cut anywhere, even inside a length. For each record it collects
 * the tag and name length; Decide then settles whether the record is kept, and that choice also
 * governs the name, value length and value that follow. An object serves one message, since
 * nothing returns it to the Header state.
 */
#include "platform/ipp_value_cap.h"

#include <algorithm>

namespace platform::detail {
namespace {

constexpr std::uint8_t kEndOfAttributes = 0x03;
constexpr std::uint8_t kFirstValueTag = 0x10;
constexpr std::uint8_t kExtension = 0x7F;
constexpr std::uint8_t kBeginCollection = 0x34;
constexpr std::uint8_t kEndCollection = 0x37;

}  // namespace

void IppValueCap::Feed(const char* data, std::size_t size, std::string& out) {
    std::size_t at = 0;
    while (at < size) {
        const auto byte = static_cast<std::uint8_t>(data[at]);
        switch (m_state) {
            case State::Header:
            case State::Name:
            case State::Value:
            case State::Data: {
                // Takes as much of the run as this input holds. Data has no length of its own and
                // takes the rest.
                const std::size_t part =
                    m_state == State::Data ? size - at : std::min(m_need, size - at);
                if (m_keep || m_state == State::Header || m_state == State::Data) {
                    out.append(data + at, part);
                }
                at += part;
                m_need -= m_state == State::Data ? 0 : part;
                if (m_state != State::Data && m_need == 0) {
                    m_state = m_state == State::Name ? State::ValueLength : State::Tag;
                    m_need = m_state == State::ValueLength ? 2 : 0;
                    m_length = 0;
                }
                continue;
            }
            case State::Tag:
                ++at;
                if (byte < kFirstValueTag) {
                    // A group delimiter: no collection goes on past it.
                    out.push_back(static_cast<char>(byte));
                    m_collectionDepth = m_skipDepth = 0;
                    m_values = 0;
                    if (byte == kEndOfAttributes) m_state = State::Data;
                    continue;
                }
                m_tag = byte;
                // Held back until Decide, as a value that is left out must vanish with its tag. At
                // most seven bytes gather: the tag, four extension bytes and the name length.
                m_pending.assign(1, static_cast<char>(byte));
                m_state = byte == kExtension ? State::Extension : State::NameLength;
                m_need = byte == kExtension ? 4 : 2;
                m_length = 0;
                continue;
            case State::Extension:
            case State::NameLength:
            case State::ValueLength:
                ++at;
                if (m_state == State::ValueLength) {
                    if (m_keep) out.push_back(static_cast<char>(byte));
                } else {
                    m_pending.push_back(static_cast<char>(byte));
                }
                // Lengths are big-endian: the bytes 0x01 and 0x2C give 300.
                m_length = static_cast<std::uint16_t>((m_length << 8) | byte);
                if (--m_need > 0) continue;
                if (m_state == State::Extension) {
                    m_state = State::NameLength;
                    m_need = 2;
                    m_length = 0;
                } else if (m_state == State::NameLength) {
                    Decide(out);
                    m_state = m_length > 0 ? State::Name : State::ValueLength;
                    m_need = m_length > 0 ? m_length : 2;
                    if (m_state == State::ValueLength) m_length = 0;
                } else {
                    m_state = m_length > 0 ? State::Value : State::Tag;
                    m_need = m_length;
                }
                continue;
        }
    }
}

// Whether the record whose tag and name length are pending is passed on.
void IppValueCap::Decide(std::string& out) {
    const bool named = m_length > 0;
    if (m_skipDepth > 0) {
        // Inside a collection value that is left out: all of it goes, up to its end.
        m_keep = false;
        if (m_tag == kBeginCollection) ++m_skipDepth;
        if (m_tag == kEndCollection) --m_skipDepth;
    } else if (m_collectionDepth > 0) {
        // Records inside a kept collection are not counted, so the whole collection is one value
        // of its attribute.
        m_keep = true;
        if (m_tag == kBeginCollection) ++m_collectionDepth;
        if (m_tag == kEndCollection) --m_collectionDepth;
    } else {
        // A name starts a new attribute at 1, and a nameless record is one more value of the
        // current attribute: value 4096 is kept, value 4097 is left out.
        m_values = named ? 1 : m_values + 1;
        m_keep = m_values <= kMaxIppValuesPerAttribute;
        if (!m_keep) {
            ++m_leftOut;
            // Depth 1 drops the following records too, up to the matching end tag; otherwise the
            // reader would meet members of a collection that never began.
            if (m_tag == kBeginCollection) m_skipDepth = 1;
        } else if (m_tag == kBeginCollection) {
            m_collectionDepth = 1;
        }
    }
    if (m_keep) out += m_pending;
    m_pending.clear();
}

}  // namespace platform::detail
