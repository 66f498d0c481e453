// How spooler.json is handed to its one parser: both readings of the file go through here.
#pragma once
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <string>
#include <string_view>

namespace platform::detail {

// An escaped lone low surrogate (\uDC00..\uDFFF) comes out of the parser as ED B0..BF: text
// that is not UTF-8. Raw bytes like these never get this far, as the parser checks the
// encoding of the text itself.
inline bool HoldsEncodedSurrogate(std::string_view text) {
    for (std::size_t at = text.find('\xED'); at != std::string_view::npos;
         at = text.find('\xED', at + 1)) {
        if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
    }
    return false;
}

// Strict JSON only (no comments, no trailing commas, no NaN), the text's UTF-8 checked,
// nothing after the document; strings decoded in place.
constexpr unsigned kSpoolerJsonFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;

// Parses `text` (which must hold no NUL: the parser takes one for its end) into `handler`.
// The offset of an error counts from the start of `text`.
template <unsigned Flags, class Handler>
rapidjson::ParseResult ParseSpoolerJson(std::string_view text, Handler& handler) {
    // A byte order mark means nothing to the file; this parser does not skip it.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::size_t skipped = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    text.remove_prefix(skipped);
    // The parser decodes every string in place, in a copy of the text: so it needs no buffer
    // of its own, whose first growth from nothing computes an offset from a null pointer in
    // this version of the library. NULs follow the text, the first its end for the parser:
    // the check of a character that the text cuts off reads the three bytes after its first
    // whatever they are, and they must lie within the copy.
    constexpr std::size_t kEndPadding = 4;
    std::string copy;
    copy.reserve(text.size() + kEndPadding);
    copy.append(text).append(kEndPadding, '\0');
    rapidjson::InsituStringStream stream(copy.data());
    rapidjson::Reader parser;
    rapidjson::ParseResult result = parser.Parse<Flags>(stream, handler);
    if (result.IsError()) result.Set(result.Code(), result.Offset() + skipped);
    return result;
}

}  // namespace platform::detail
