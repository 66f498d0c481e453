/*
 * Turns the text form of a registry hive into a tree of RegNode keys and back, and does the
 * lookups and edits on that tree. LoadHive checks and reads the file and hands its text to
 * ParseHive, which cuts it into lines and builds keys and values under a root the caller supplies.
 * StoreHive goes the other way: SerializeHive writes each key before its children, choosing for
 * each value a form that ParseHive reads. In every RegNode the ordered child list and the
 * lower-case name index describe the same children, so both must change together. Names match
 * without regard to ASCII case.
 */
#include "platform/registry_hive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/ascii.h"
#include "platform/debug_trace.h"
#include "platform/file_io.h"
#include "platform/trusted_file.h"
#include "platform/utf8.h"

namespace platform::detail {
namespace {

// A longer list is broken after each 24 bytes, and ParseHive joins the pieces again.
constexpr std::size_t kHexBytesPerLine = 24;

// Strips blanks and tabs but no carriage return, which is why SplitLines takes that off first.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Gives 0 to 15, or -1 for any other character; callers must test for -1 before they use the
// result in arithmetic.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses 1..8 hex digits.
bool ParseHex32(std::string_view s, std::uint32_t& value) {
    // Eight digits fill 32 bits exactly; a ninth would push the first one out unnoticed.
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 * 16 + 15 = 31.
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

// Reads a quoted string at the start of `s` (which begins with '"'); `s` is advanced past
// the closing quote.
bool ParseQuoted(std::string_view& s, std::string& out, std::string& what) {
    // On failure `s` stays where it was, but `out` may hold the part read so far, so callers must
    // not use it then.
    out.clear();
    std::size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // A backslash as the last character escapes nothing, so the text counts as unclosed
            // and `s[i + 1]` is never read past the end.
            if (i + 1 >= s.size()) break;
            char next = s[i + 1];
            if (next != '\\' && next != '"') {
                what = std::string("unknown escape \\") + next + " in a quoted text";
                return false;
            }
            out.push_back(next);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    what = "quoted text without its closing quote";
    return false;
}

bool ParseHexList(std::string_view s, std::vector<std::uint8_t>& out, std::string& what) {
    out.clear();
    s = Trim(s);
    // One trailing comma is accepted, so "01,02," gives two bytes. A second one leaves an empty
    // item, which the size test below refuses.
    if (!s.empty() && s.back() == ',') s.remove_suffix(1);
    // An empty list is valid and gives a value with no data, which is what AppendHexList writes
    // for one.
    if (Trim(s).empty()) return true;
    while (true) {
        std::size_t comma = s.find(',');
        std::string_view item = Trim(s.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            what = "bad byte \"" + std::string(item) + "\" in a hex list";
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Escapes just the two characters that ParseQuoted unescapes. Line breaks pass through as they
// are, so text holding them must not come here.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendHexList(std::string& out, const std::vector<std::uint8_t>& data) {
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
        if (i + 1 < data.size()) {
            out.push_back(',');
            // The comma stays before the backslash, so joining the lines yields a plain list
            // again. With 25 bytes the break comes after the 24th (i = 23); with exactly 24 there
            // is none, because no byte follows.
            if ((i + 1) % kHexBytesPerLine == 0) out += "\\\n  ";
        }
    }
}

// A REG_SZ whose bytes can be written as a quoted text and read back unchanged.
bool IsQuotableString(const std::vector<std::uint8_t>& data) {
    // The closing NUL is required because the quoted form leaves it out and ParseHive adds it
    // back. Data without it, with another NUL inside or with a line break goes out as a hex list
    // instead, which keeps every byte.
    if (data.empty() || data.back() != 0) return false;
    return std::none_of(data.begin(), data.end() - 1,
                        [](std::uint8_t c) { return c == 0 || c == '\r' || c == '\n'; });
}

void AppendValue(std::string& out, const std::string& name, const RegValue& value) {
    // The empty name is the key's default value and is written as @, which ParseHive reads back as
    // an empty name.
    if (name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, name);
    }
    out.push_back('=');
    if (value.type == REG_SZ && IsQuotableString(value.data)) {
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                           value.data.size() - 1));
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        // The bytes are stored lowest first, so 10 00 00 00 becomes dword:00000010. Each is
        // widened before its shift, since shifting a high top byte as a signed int would reach the
        // sign bit. A REG_DWORD of any other length falls through to the hex form, which keeps its
        // real size.
        std::uint32_t n = static_cast<std::uint32_t>(value.data[0]) |
                          static_cast<std::uint32_t>(value.data[1]) << 8 |
                          static_cast<std::uint32_t>(value.data[2]) << 16 |
                          static_cast<std::uint32_t>(value.data[3]) << 24;
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", n);
        out += text;
    } else {
        if (value.type == REG_BINARY) {
            out += "hex:";
        } else {
            char text[24];
            // The type number is written in hex because ParseHive reads it with ParseHex32.
            std::snprintf(text, sizeof text, "hex(%x):", value.type);
            out += text;
        }
        AppendHexList(out, value.data);
    }
    out.push_back('\n');
}

void AppendKey(std::string& out, const RegNode& node, const std::string& path, bool isRoot) {
    // A key without values still gets its line, or an empty leaf key would vanish on the next
    // load. The root needs none, since the reader always starts with one.
    if (!isRoot || !node.values.empty()) {
        out += "[" + path + "]\n";
        for (const auto& [name, value] : node.values) AppendValue(out, name, value);
        out.push_back('\n');
    }
    for (const auto& child : node.children)
        AppendKey(out, *child, path + "\\" + child->name, false);
}

// `text` is a view into the buffer given to SplitLines, so that buffer must outlive the lines.
// `number` counts from 1 and serves the error messages.
struct Line {
    std::string_view text;
    std::size_t number;
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({Trim(line), number++});
        // A final line without a newline is still kept, while a newline at the very end adds no
        // empty line: "a\n" and "a" both give one line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

RegNode::~RegNode() {
    // Detach the grandchildren before each child dies, so no destructor recurses.
    std::vector<std::unique_ptr<RegNode>> pending = std::move(children);
    // The index holds plain pointers to the children, so it is emptied before the nodes they point
    // to are destroyed.
    m_childIndex.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) pending.push_back(std::move(child));
        // The moved-out pointers are null by now; clearing them leaves the node's own destructor
        // nothing to walk when it runs at the end of this turn.
        node->children.clear();
    }
}

const RegNode* RegNode::FindChild(std::string_view childName) const {
    // The index is keyed by the lower-case name, while the node keeps the spelling it was created
    // with.
    auto it = m_childIndex.find(ToLowerAscii(childName));
    return it != m_childIndex.end() ? it->second : nullptr;
}

RegNode* RegNode::FindChild(std::string_view childName) {
    return const_cast<RegNode*>(std::as_const(*this).FindChild(childName));
}

RegNode& RegNode::FindOrAddChild(std::string_view childName) {
    if (RegNode* found = FindChild(childName)) return *found;
    // Each node is allocated on its own, so growth of `children` moves only the owning pointers.
    // The index entries and references returned earlier stay valid until that child is removed.
    children.push_back(std::make_unique<RegNode>());
    children.back()->name = std::string(childName);
    m_childIndex.emplace(ToLowerAscii(childName), children.back().get());
    return *children.back();
}

bool RegNode::RemoveChild(std::string_view childName) {
    auto indexed = m_childIndex.find(ToLowerAscii(childName));
    if (indexed == m_childIndex.end()) return false;
    // The pointer is taken before the index entry goes, because it is what finds the owner in
    // `children`. Erasing the owner then destroys the whole subtree, so references into it end
    // here, while the other children keep their order.
    const RegNode* child = indexed->second;
    m_childIndex.erase(indexed);
    children.erase(std::find_if(children.begin(), children.end(),
                                [&](const auto& candidate) { return candidate.get() == child; }));
    return true;
}

// The result points into `values`, so adding or removing a value of this key can invalidate it.
const RegValue* RegNode::FindValue(std::string_view valueName) const {
    for (const auto& [name, value] : values) {
        if (EqualsIgnoreAsciiCase(name, valueName)) return &value;
    }
    return nullptr;
}

void RegNode::SetValue(std::string_view valueName, RegValue value) {
    // An existing value keeps its place and the spelling of its name; just its type and data
    // change. Setting "Path" and then "PATH" leaves one entry, called "Path".
    for (auto& [name, existing] : values) {
        if (EqualsIgnoreAsciiCase(name, valueName)) {
            existing = std::move(value);
            return;
        }
    }
    values.emplace_back(std::string(valueName), std::move(value));
}

bool RegNode::RemoveValue(std::string_view valueName) {
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& entry) {
        return EqualsIgnoreAsciiCase(entry.first, valueName);
    });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

bool IsValidValueName(std::string_view name) {
    // The length 3 is given explicitly because the set starts with a NUL, which would otherwise
    // end the literal at once and leave nothing to search for. An empty name passes, as it names
    // the default value.
    return name.size() <= kMaxValueNameBytes &&
           name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool IsValidKeyName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeyNameBytes && IsValidValueName(name) &&
           name.find('\\') == std::string_view::npos;
}

// Splits "A\\B\\C" into names; a trailing backslash is allowed, an empty name is not.
std::vector<std::uint8_t> StringBytes(std::string_view text) {
    // Adds the closing NUL, the same form ParseHive stores for a quoted text; an empty text
    // therefore gives one zero byte.
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

std::vector<std::uint8_t> DwordBytes(std::uint32_t number) {
    // Lowest byte first, whatever the machine's own order: 258 gives 02 01 00 00.
    return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// An empty path or a lone backslash is valid and gives no parts, meaning the key itself. "A\B\"
// gives A and B, but a doubled backslash leaves an empty name and fails. After a failure `parts`
// may hold the names before the bad one.
bool SplitKeyPath(std::string_view subKey, std::vector<std::string>& parts) {
    parts.clear();
    if (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
    if (subKey.empty()) return true;
    while (true) {
        std::size_t slash = subKey.find('\\');
        std::string_view part = subKey.substr(0, slash);
        if (!IsValidKeyName(part) || parts.size() >= kMaxKeyDepth) return false;
        parts.emplace_back(part);
        if (slash == std::string_view::npos) return true;
        subKey.remove_prefix(slash + 1);
    }
}

// Edits are applied to `root` as the lines are read, so after a failure it can hold part of the
// file. Callers must parse into a node they can throw away. Text with nothing but blank lines and
// comments succeeds without a header.
bool ParseHive(std::string_view text, std::string_view rootName, RegNode& root,
               std::size_t& errorLine, std::string& errorWhat, HiveEdits edits) {
    // Drops a UTF-8 byte order mark, which would otherwise make the header comparison fail.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Line> lines = SplitLines(text);
    bool headerSeen = false;
    bool inKey = false;
    RegNode* current = nullptr;  // null while inside a removed key: its values are dropped

    auto fail = [&](std::size_t line, std::string what) {
        errorLine = line;
        errorWhat = std::move(what);
        return false;
    };

    // Counts the keys this text adds, not those present at the end: removing a key does not lower
    // it, and adding the same key again counts once more.
    std::size_t keyCount = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i].text;
        std::size_t number = lines[i].number;
        if (!IsValidUtf8(line)) return fail(number, "text that is not valid UTF-8");
        if (line.empty() || line.front() == ';') continue;
        if (!headerSeen) {
            if (line != kRegistryFileHeader) {
                return fail(number, "expected \"" + std::string(kRegistryFileHeader) + "\"");
            }
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            // This also refuses a lone "[", so the line has at least two characters and the length
            // computed below cannot wrap around.
            if (line.back() != ']') return fail(number, "key line without a closing ]");
            std::string_view path = line.substr(1, line.size() - 2);
            bool remove = !path.empty() && path.front() == '-';
            if (remove) path.remove_prefix(1);
            std::vector<std::string_view> parts;
            while (true) {
                // Tested before each name is added, so a very long path stops early. The root is
                // one of the parts and is not counted as a level, which is why one more part than
                // the limit is allowed.
                if (parts.size() > kMaxKeyDepth) {
                    return fail(number, "key nested deeper than " + std::to_string(kMaxKeyDepth) +
                                            " levels");
                }
                std::size_t slash = path.find('\\');
                parts.push_back(path.substr(0, slash));
                if (slash == std::string_view::npos) break;
                path.remove_prefix(slash + 1);
            }
            if (parts.size() > kMaxKeyDepth + 1) {
                return fail(number,
                            "key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
            }
            if (!EqualsIgnoreAsciiCase(parts.front(), rootName)) {
                return fail(number, "key outside " + std::string(rootName));
            }
            for (std::size_t p = 1; p < parts.size(); ++p) {
                if (parts[p].empty()) return fail(number, "empty key name in the path");
                // As in a value's name: a NUL would not survive the hive's next writing.
                if (parts[p].find('\0') != std::string_view::npos) {
                    return fail(number, "NUL byte in a key name");
                }
                if (parts[p].size() > kMaxKeyNameBytes) {
                    return fail(number, "key name longer than " + std::to_string(kMaxKeyNameBytes) +
                                            " bytes");
                }
            }
            // Set for a removed key too, so value lines under it are accepted as belonging to a
            // key and then dropped.
            inKey = true;
            if (remove && edits == HiveEdits::AddOnly) {
                return fail(number, "deletes a key, and a fragment may only add");
            }
            if (remove) {
                current = nullptr;
                RegNode* parent = &root;
                // Stops one name short of the end to reach the parent of the key to remove. A
                // missing key on the way ends the walk with null, and removing what is not there
                // is no error. A path that names just the root removes nothing.
                for (std::size_t p = 1; parent != nullptr && p + 1 < parts.size(); ++p) {
                    parent = parent->FindChild(parts[p]);
                }
                if (parent != nullptr && parts.size() > 1) parent->RemoveChild(parts.back());
                continue;
            }
            current = &root;
            for (std::size_t p = 1; p < parts.size(); ++p) {
                RegNode* parent = current;
                const std::size_t before = parent->children.size();
                current = &parent->FindOrAddChild(parts[p]);
                // FindOrAddChild does not tell whether it added, so the change in the child count
                // does. Naming an existing key again costs nothing.
                if (parent->children.size() != before && ++keyCount > kMaxHiveKeys) {
                    return fail(number, "more than " + std::to_string(kMaxHiveKeys) + " keys");
                }
            }
            continue;
        }
        if (line.front() != '"' && line.front() != '@') {
            return fail(number, "expected a key, a value or a comment");
        }
        if (!inKey) return fail(number, "value before the first key");

        std::string name;
        std::string_view rest = line;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (std::string what; !ParseQuoted(rest, name, what)) {
            return fail(number, what);
        }
        if (name.size() > kMaxValueNameBytes) {
            return fail(number,
                        "value name longer than " + std::to_string(kMaxValueNameBytes) + " bytes");
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=')
            return fail(number, "expected = after the value name");
        std::string_view data = Trim(rest.substr(1));

        RegValue value;
        bool removeValue = false;
        if (!data.empty() && data.front() == '"') {
            std::string textValue;
            std::string what;
            if (!ParseQuoted(data, textValue, what)) return fail(number, what);
            if (!Trim(data).empty()) return fail(number, "text after the closing quote");
            value.type = REG_SZ;
            value.data.assign(textValue.begin(), textValue.end());
            // The closing NUL is part of the stored data, though the text form does not show it.
            value.data.push_back(0);
        } else if (data == "-") {
            if (edits == HiveEdits::AddOnly) {
                return fail(number, "deletes a value, and a fragment may only add");
            }
            removeValue = true;
        } else if (StartsWithIgnoreAsciiCase(data, "dword:")) {
            std::uint32_t n = 0;
            // Short forms are accepted: "dword:10" is 16 and is stored as 10 00 00 00.
            if (!ParseHex32(Trim(data.substr(6)), n)) return fail(number, "bad dword value");
            value.type = REG_DWORD;
            value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
        } else if (StartsWithIgnoreAsciiCase(data, "hex")) {
            std::string_view spec = data.substr(3);
            if (!spec.empty() && spec.front() == ':') {
                value.type = REG_BINARY;
                spec.remove_prefix(1);
            } else if (!spec.empty() && spec.front() == '(') {
                std::size_t close = spec.find("):");
                // The digits sit between the parenthesis at index 0 and `close`, so "(2):" has
                // close = 2 and one digit, giving type 2. "():" leaves no digits and is refused.
                if (close == std::string_view::npos ||
                    !ParseHex32(spec.substr(1, close - 1), value.type)) {
                    return fail(number, "bad hex(type) prefix");
                }
                spec.remove_prefix(close + 2);
            } else {
                return fail(number, "bad hex value");
            }
            // A long list goes on over the following lines, each line but the last ending
            // with a backslash.
            std::string list(spec);
            // The lines are already trimmed, so the backslash is the last character and the next
            // line's indent is gone: "01,02,\" and "03" join to "01,02,03". Moving `i` on keeps
            // the outer loop from reading these lines again as values. Errors still name the line
            // where the value began.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (++i >= lines.size()) return fail(number, "hex list continues past the end");
                list += lines[i].text;
            }
            std::string what;
            if (!ParseHexList(list, value.data, what)) return fail(number, what);
        } else {
            return fail(number, "unknown value form");
        }
        // Values under a removed key are checked like any others before they are dropped, so a
        // malformed one still fails the whole text.
        if (current == nullptr) continue;
        if (removeValue) {
            current->RemoveValue(name);
        } else {
            current->SetValue(name, std::move(value));
            // Checked after the set, because replacing an existing value does not raise the count.
            if (current->values.size() > kMaxKeyValues) {
                return fail(number,
                            "more than " + std::to_string(kMaxKeyValues) + " values in one key");
            }
        }
    }
    return true;
}

std::string SerializeHive(const RegNode& root, std::string_view rootName) {
    std::string out(kRegistryFileHeader);
    out += "\n\n";
    AppendKey(out, root, std::string(rootName), true);
    return out;
}

RegResult LoadHive(const std::filesystem::path& path, std::string_view rootName,
                   std::shared_ptr<RegNode>& root, std::string* error, HiveTrust trust) {
    root = std::make_shared<RegNode>();
    root->name = std::string(rootName);
    std::string text;
    std::string fault;
    RegResult result = RegResult::Ok;
    ReadFileResult read = ReadFileResult::Missing;
    struct stat info {};
    // lstat looks at the link itself, so a dangling link counts as present and goes on to the
    // trust check rather than passing for a missing hive. Any failure other than ENOENT also
    // counts as present.
    const bool present = ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
    // What is no readable regular file at all (a FIFO, a folder, a link to a device, a file
    // this user may not read) stays the error it always was; the trust check then leaves out
    // a file, or a link (dangling or not), that someone else could have written.
    const bool found = ::stat(path.c_str(), &info) == 0;
    const bool readable = found && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
    if (trust == HiveTrust::Anyone || (found && !readable)) {
        read = ReadWholeFile(path, kMaxHiveBytes, text, &fault);
    } else if (present) {
        UniqueFd fd = OpenTrustedFile(path, fault);
        // Returns before anything is parsed, so `root` is the empty tree made above.
        if (!fd.Valid()) {
            if (error != nullptr) *error = std::move(fault);
            return RegResult::AccessDenied;
        }
        read = ReadOpenedFile(fd.Get(), path, kMaxHiveBytes, text, &fault);
    }
    switch (read) {
        case ReadFileResult::Ok:
            break;
        case ReadFileResult::Missing:
            // A hive without a file is an empty hive and no error, so callers get a named root
            // they can fill and store.
            return RegResult::Ok;
        case ReadFileResult::TooLarge:
            result = RegResult::Malformed;
            break;
        case ReadFileResult::IoError:
            result = RegResult::IoError;
            break;
    }
    std::size_t line = 0;
    std::string what;
    if (result == RegResult::Ok && !ParseHive(text, rootName, *root, line, what)) {
        fault = path.string() + ":" + std::to_string(line) + ": " + what;
        result = RegResult::Malformed;
    }
    if (result != RegResult::Ok) {
        // Every key operation reads the hive again; the trace names each fault once.
        static thread_local std::string t_traced;
        if (fault != t_traced) DebugTrace("registry: %s", fault.c_str());
        t_traced = fault;
        if (error != nullptr) *error = std::move(fault);
        // ParseHive may have filled part of the tree before it failed; a fresh node keeps callers
        // from seeing half a hive.
        root = std::make_shared<RegNode>();
    }
    return result;
}

RegResult StoreHive(const std::filesystem::path& path, std::string_view rootName,
                    const RegNode& root, bool privateFile, std::string* error) {
    // The whole tree is turned into text before the file is touched. A private file gets mode
    // 0600, for its owner alone; others get 0644, which everyone may read.
    std::string text = SerializeHive(root, rootName);
    return WriteFileAtomically(path, text, privateFile ? 0600 : 0644, error) ? RegResult::Ok
                                                                             : RegResult::IoError;
}

}  // namespace platform::detail
