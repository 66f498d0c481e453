#include "platform/lpoptions_text.h"

#include <cups/cups.h>

#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

struct LineSpan {
    std::size_t begin;
    std::size_t end;  // the '\n' or the end of the text
};

std::vector<LineSpan> LinesOf(std::string_view text) {
    std::vector<LineSpan> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back({begin, end});
        begin = end + 1;
    }
    return lines;
}

// A destination line. Positions are offsets into the whole text.
struct DestLine {
    std::string key;         // the destination name, lowercased
    std::size_t nameEnd;     // where the name ends in the line as written
    std::size_t optionsEnd;  // where its options end as written: the comment or the line's end
    std::string options;     // the options as the option parser is given them
};

// The next word of `text` from `at` (blanks before it skipped): [begin, end).
std::pair<std::size_t, std::size_t> Word(std::string_view text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return {at, end};
}

std::optional<DestLine> ReadDestLine(std::string_view text, LineSpan span) {
    std::string_view raw = text.substr(span.begin, span.end - span.begin);
    // CUPS reads a line as a C string: nothing after a NUL byte counts.
    raw = raw.substr(0, raw.find('\0'));
    // A comment begins at a '#' that no backslash escapes.
    std::size_t cut = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && (i == 0 || raw[i - 1] != '\\')) {
            cut = i;
            break;
        }
    }
    const std::string_view kept = raw.substr(0, cut);
    const auto [keywordBegin, keywordEnd] = Word(kept, 0);
    const std::string_view keyword = kept.substr(keywordBegin, keywordEnd - keywordBegin);
    if (!EqualsIgnoreAsciiCase(keyword, "Dest") && !EqualsIgnoreAsciiCase(keyword, "Default")) {
        return std::nullopt;
    }
    const auto [nameBegin, nameEnd] = Word(kept, keywordEnd);
    if (nameBegin == nameEnd) return std::nullopt;
    auto unescape = [](std::string_view part) {
        std::string out;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '\\' && i + 1 < part.size() && part[i + 1] == '#') continue;
            out.push_back(part[i]);
        }
        return out;
    };
    DestLine line;
    line.key = ToLowerAscii(unescape(kept.substr(nameBegin, nameEnd - nameBegin)));
    line.nameEnd = span.begin + nameEnd;
    line.optionsEnd = span.begin + cut;
    line.options = unescape(kept.substr(nameEnd));
    while (!line.options.empty() && IsBlank(line.options.back())) line.options.pop_back();
    return line;
}

// One option as written: NAME, or NAME=VALUE. Offsets into the whole text.
struct OptionSpan {
    std::size_t nameBegin;
    std::size_t nameEnd;
    std::size_t valueBegin;
    std::size_t valueEnd;
    bool hasValue;
};

// The options of [from, to) of `text`, split as the option parser splits them: a value may
// begin with a quote (up to the same quote) or a brace (up to the brace that closes it, with
// quotes inside), and goes on to the next blank; a backslash escapes the next character;
// blanks may come before the '=' ("a =b"); an option without a name ("=x") ends them. Where this
// differs from the parser in some corner, the read-back check refuses the change.
std::vector<OptionSpan> OptionSpans(std::string_view text, std::size_t from, std::size_t to) {
    std::vector<OptionSpan> spans;
    std::size_t i = from;
    auto escapedStep = [&](std::size_t at) { return text[at] == '\\' ? 2 : 1; };
    auto quoted = [&](std::size_t at) {  // at the opening quote; returns past the closing one
        const char quote = text[at++];
        while (at < to && text[at] != quote) at += escapedStep(at);
        return at + 1;
    };
    while (i < to) {
        while (i < to && IsBlank(text[i])) ++i;
        if (i >= to) break;
        OptionSpan span{i, i, i, i, false};
        while (i < to && !IsBlank(text[i]) && text[i] != '=') ++i;
        span.nameEnd = i;
        if (span.nameEnd == span.nameBegin) break;  // the parser stops at a nameless option
        // Blanks may stand between a name and its '='.
        std::size_t equals = i;
        while (equals < to && IsBlank(text[equals])) ++equals;
        if (equals < to && text[equals] == '=') {
            i = equals;
            span.hasValue = true;
            span.valueBegin = ++i;
            if (i < to && (text[i] == '\'' || text[i] == '"')) {
                i = quoted(i);
            } else if (i < to && text[i] == '{') {
                int depth = 0;
                while (i < to) {
                    const char c = text[i];
                    if (c == '\'' || c == '"') {
                        i = quoted(i);
                        continue;
                    }
                    i += escapedStep(i);
                    if (c == '{') ++depth;
                    if (c == '}' && --depth == 0) break;
                }
            }
            while (i < to && !IsBlank(text[i])) i += escapedStep(i);
            i = std::min(i, to);
            span.valueEnd = i;
        } else {
            span.valueBegin = span.valueEnd = span.nameEnd;
        }
        spans.push_back(span);
    }
    return spans;
}

// A value as the option parser reads it back.
std::string Encoded(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (IsBlank(c) || c == '\\' || c == '\'' || c == '"' || c == '{' || c == '}') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// Where SetOne puts an option that is written already.
enum class Where {
    Last,   // over its last occurrence, where CUPS takes it from
    First,  // over its first occurrence (one that a change before put first)
    New,    // first among the destination's options, whatever is written
    End,    // after the last option of the destination's last line, after a form not
            // spelled NAME=VALUE ("noNAME", which CUPS reads as NAME=false)
};

// Sets one option of destination `key` in `text` as `where` says; an option not written goes
// first among the destination's options.
void SetOne(std::string& text, const std::string& key, std::string_view queue,
            const std::string& name, const std::string& encoded, Where where) {
    std::optional<std::size_t> firstNameEnd;
    // Past the last option the parser reads on the destination's last line: a nameless
    // option ("=x") after it ends the line's options, so nothing written there would count.
    std::optional<std::size_t> lastOptionEnd;
    std::optional<OptionSpan> last;
    for (const LineSpan& span : LinesOf(text)) {
        const std::optional<DestLine> line = ReadDestLine(text, span);
        if (!line || line->key != key) continue;
        if (!firstNameEnd) firstNameEnd = line->nameEnd;
        lastOptionEnd = line->nameEnd;
        for (const OptionSpan& option : OptionSpans(text, line->nameEnd, line->optionsEnd)) {
            lastOptionEnd = option.hasValue ? option.valueEnd : option.nameEnd;
            const std::string_view written =
                std::string_view(text).substr(option.nameBegin, option.nameEnd - option.nameBegin);
            if (where != Where::New && where != Where::End &&
                EqualsIgnoreAsciiCase(written, name) && !(where == Where::First && last)) {
                last = option;
            }
        }
    }
    if (where == Where::End && lastOptionEnd) {
        text.insert(*lastOptionEnd, " " + name + "=" + encoded);
    } else if (last && last->hasValue) {
        text.replace(last->valueBegin, last->valueEnd - last->valueBegin, encoded);
    } else if (last) {
        text.insert(last->nameEnd, "=" + encoded);
    } else if (firstNameEnd) {
        text.insert(*firstNameEnd, " " + name + "=" + encoded);
    } else {
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
        text += "Dest ";
        text += queue;
        text += " " + name + "=" + encoded + "\n";
    }
}

}  // namespace

std::map<std::string, LpOptions> ParseLpoptionsText(std::string_view text) {
    std::map<std::string, LpOptions> destinations;
    for (const LineSpan& span : LinesOf(text)) {
        const std::optional<DestLine> line = ReadDestLine(text, span);
        if (!line) continue;
        LpOptions& options = destinations[line->key];
        cups_option_t* parsed = nullptr;
        const int count = cupsParseOptions(line->options.c_str(), 0, &parsed);
        for (int i = 0; i < count; ++i) options[ToLowerAscii(parsed[i].name)] = parsed[i].value;
        cupsFreeOptions(count, parsed);
    }
    return destinations;
}

bool SetLpoptionsInText(std::string& text, std::string_view queue, const LpOptions& options,
                        std::string* error) {
    auto refuse = [error](std::string why) {
        if (error != nullptr) *error = std::move(why);
        return false;
    };
    if (queue.empty() || queue.find_first_of(" \t\r\n\v\f/#\\") != std::string_view::npos ||
        HasControl(queue)) {
        // Appended piece by piece: GCC 12 at -O3 wrongly flags "literal + string&&".
        std::string why = "\"";
        why += queue;
        why += "\" is no CUPS queue name";
        return refuse(std::move(why));
    }
    for (const auto& [name, value] : options) {
        if (name.empty() || name != ToLowerAscii(name) ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos ||
            HasControl(value) || value.find('#') != std::string::npos) {
            return refuse("option \"" + name + "\" cannot be written");
        }
    }
    const std::string key = ToLowerAscii(queue);
    std::map<std::string, LpOptions> expected = ParseLpoptionsText(text);
    // An option CUPS reads with that value already is left as it is written.
    LpOptions needed;
    for (const auto& [name, value] : options) {
        const auto destination = expected.find(key);
        if (destination == expected.end() || !destination->second.contains(name) ||
            destination->second.at(name) != value) {
            needed[name] = value;
        }
    }
    if (needed.empty()) return true;
    for (const auto& [name, value] : needed) expected[key][name] = value;
    // In place first; where the written option is not where CUPS reads it (a value before it
    // swallows it, in some corner of the syntax), over the one an earlier change put first,
    // else first anew, else last (after a "noNAME" that would win over a value before it).
    for (const Where where : {Where::Last, Where::First, Where::New, Where::End}) {
        std::string changed = text;
        for (const auto& [name, value] : needed) {
            SetOne(changed, key, queue, name, Encoded(value), where);
        }
        if (ParseLpoptionsText(changed) == expected) {
            text = std::move(changed);
            return true;
        }
    }
    std::string why = "the options of \"";
    why += queue;
    why += "\" cannot be changed there without changing how CUPS reads others";
    return refuse(std::move(why));
}

}  // namespace platform
