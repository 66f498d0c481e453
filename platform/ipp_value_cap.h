// Keeps at most kMaxIppValuesPerAttribute values of any one attribute of an IPP answer, as the
// answer streams in: later values are left out before the IPP reader sees them. libcups grows
// an attribute's value array eight values at a time, so a server that sends one attribute
// with a million values costs time and memory that grow with the square of the count.
// Internal to the CUPS back end; fed any bytes, it never reads past what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::detail {

inline constexpr std::size_t kMaxIppValuesPerAttribute = 4096;

class IppValueCap {
  public:
    // Appends to `out` the bytes of `data` that are kept.
    void Feed(const char* data, std::size_t size, std::string& out);

    // Values left out so far.
    std::size_t LeftOut() const { return m_leftOut; }

  private:
    enum class State {
        Header,     // the version, status and request id
        Tag,        // a delimiter or the value tag of the next attribute
        Extension,  // the four bytes of an extension tag
        NameLength,
        Name,
        ValueLength,
        Value,
        Data,  // after the end of the attributes: passed on as it is
    };

    void Decide(std::string& out);

    State m_state = State::Header;
    std::size_t m_need = 8;      // bytes still to come in this state
    std::string m_pending;       // a record's tag and name length, until it is kept or not
    std::uint16_t m_length = 0;  // the length being read
    std::uint8_t m_tag = 0;
    bool m_keep = true;         // whether the current record is passed on
    std::size_t m_values = 0;   // values of the current attribute so far
    int m_collectionDepth = 0;  // depth of the collections being passed on
    int m_skipDepth = 0;        // depth of a collection value being left out
    std::size_t m_leftOut = 0;
};

}  // namespace platform::detail
