/*
 * Reads and updates one queue's options in a user's CUPS lpoptions file. Reading goes from Lines
 * through SplitDestLine to ParseOptions and leaves the result in g_parsed, which later reads reuse
 * while the snapshot or the file's stamp vouches for it. Writing reads the file afresh, merges the
 * options into the queue's line, replaces the file and then marks g_parsed invalid. The cache is
 * shared between threads under g_parsedMutex, which is not held during file access.
 */
#include "platform/lpoptions.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/description_snapshot.h"
#include "platform/file_io.h"
#include "platform/system_root.h"

namespace platform {
namespace {

// Applies to both directions: a larger file gives no options when read, and is not rewritten
// either.
constexpr std::size_t kMaxLpoptionsBytes = 1024 * 1024;

// A destination line: "Dest NAME options" or "Default NAME options".
struct DestLine {
    std::string keyword;
    std::string name;
    std::string options;
};

// Cuts two words off the front and keeps the rest: "Dest laser media=A4" gives "Dest", "laser" and
// " media=A4". Comments, blank lines and a keyword without a name return false; `dest` may then be
// partly filled.
bool SplitDestLine(std::string_view line, DestLine& dest) {
    auto take = [&line]() {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::size_t end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        std::string word(line.substr(0, end));
        line.remove_prefix(end);
        return word;
    };
    dest.keyword = take();
    if (!EqualsIgnoreAsciiCase(dest.keyword, "Dest") &&
        !EqualsIgnoreAsciiCase(dest.keyword, "Default")) {
        return false;
    }
    dest.name = take();
    dest.options = std::string(line);
    return !dest.name.empty();
}

std::map<std::string, std::string> ParseOptions(const std::string& text) {
    std::map<std::string, std::string> result;
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &options);
    // Names and values are copied into the map before cupsFreeOptions releases the array they live
    // in.
    for (int i = 0; i < count; ++i) result[options[i].name] = options[i].value;
    cupsFreeOptions(count, options);
    return result;
}

// A value as cupsParseOptions reads it back: blanks, quotes and backslashes escaped.
std::string Escaped(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == ' ' || c == '\t' || c == '\\' || c == '\'' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Without this a file with CRLF line ends would carry the carriage return into the last
        // option's value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The file's destination lines by queue (ASCII-lowercased name; the first line of a name wins,
// as CUPS reads it), parsed once per change of the file and, inside a DescriptionSnapshot,
// looked at once: a list of many queues asks it for each.
struct ParsedFile {
    // False until the first parse, and again after each write attempt.
    bool valid = false;
    std::filesystem::path file;
    FileStamp stamp;
    // The snapshot in which the file was last looked at; 0 when that happened outside one, which
    // matches no snapshot.
    std::uint64_t checkedIn = 0;
    std::unordered_map<std::string, std::map<std::string, std::string>> byQueue;
};
std::mutex g_parsedMutex;
ParsedFile g_parsed;

// Returns a copy, so the caller's map outlives the lock. Hold g_parsedMutex while passing
// g_parsed.
std::map<std::string, std::string> OptionsOf(const ParsedFile& parsed, std::string_view queue) {
    const auto found = parsed.byQueue.find(ToLowerAscii(queue));
    return found != parsed.byQueue.end() ? found->second : std::map<std::string, std::string>();
}

}  // namespace

std::filesystem::path UserLpoptionsPath() {
    return UserHomeFolder() / ".cups" / "lpoptions";
}

std::map<std::string, std::string> ReadUserQueueOptions(const std::filesystem::path& file,
                                                        std::string_view queue) {
    const std::uint64_t snapshot = DescriptionSnapshot::Current();
    {
        const std::lock_guard lock(g_parsedMutex);
        // Within one snapshot a file already looked at is answered without even a stat.
        if (g_parsed.valid && snapshot != 0 && g_parsed.checkedIn == snapshot &&
            g_parsed.file == file) {
            return OptionsOf(g_parsed, queue);
        }
    }
    // Taken before the read on purpose: if the file changes in between, the stored stamp is the
    // older one and the next comparison fails, which leads to a fresh read.
    const FileStamp stamp = StampOf(file);
    // File times move in clock ticks: another program's rewrite of the same size within one
    // tick keeps the stamp, so a file changed in the last two seconds is read again.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // A file modified 1.5 seconds ago is not settled and is read again; at 3 seconds its stamp is
    // trusted. A missing file has both times 0 and so counts as settled.
    const bool settled = now - std::max(stamp.modified, stamp.changed) > 2'000'000'000LL;
    {
        const std::lock_guard lock(g_parsedMutex);
        if (g_parsed.valid && settled && g_parsed.file == file && g_parsed.stamp == stamp) {
            g_parsed.checkedIn = snapshot;
            return OptionsOf(g_parsed, queue);
        }
    }
    ParsedFile parsed;
    std::string text;
    switch (ReadWholeFile(file, kMaxLpoptionsBytes, text, nullptr)) {
        case ReadFileResult::Ok:
            for (const std::string& line : Lines(text)) {
                DestLine dest;
                if (SplitDestLine(line, dest) &&
                    !parsed.byQueue.contains(ToLowerAscii(dest.name))) {
                    parsed.byQueue.emplace(ToLowerAscii(dest.name), ParseOptions(dest.options));
                }
            }
            break;
        // A missing file is remembered too, as an empty set of queues, until its stamp changes.
        case ReadFileResult::Missing:
            break;
        case ReadFileResult::TooLarge:
        case ReadFileResult::IoError:
            return {};  // read again at the next call
    }
    parsed.valid = true;
    parsed.file = file;
    parsed.stamp = stamp;
    parsed.checkedIn = snapshot;
    // Locked just for the swap. Two threads may parse at the same time; the later one's result
    // stays. The returned copy is made before the lock ends.
    const std::lock_guard lock(g_parsedMutex);
    g_parsed = std::move(parsed);
    return OptionsOf(g_parsed, queue);
}

bool WriteUserQueueOptions(const std::filesystem::path& file, std::string_view queue,
                           const std::map<std::string, std::string>& options, std::string* error) {
    // A blank or line break would split the destination line in the wrong place, and a slash would
    // name an instance instead of the queue.
    if (queue.empty() || queue.find_first_of(" \t\r\n/#") != std::string_view::npos) {
        if (error != nullptr) {
            // Appended piece by piece: GCC 12 at -O3 wrongly flags "literal + string&&".
            std::string text = "\"";
            text += queue;
            text += "\" is no CUPS queue name";
            *error = std::move(text);
        }
        return false;
    }
    // Each option is checked before the file is read, so a refusal changes nothing. An equals sign
    // in a name would shift where the value starts, and a line break would begin a new line.
    for (const auto& [name, value] : options) {
        if (name.empty() || name.find_first_of(" \t\r\n=") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            if (error != nullptr) *error = "option \"" + name + "\" cannot be written";
            return false;
        }
    }
    std::string text;
    switch (ReadWholeFile(file, kMaxLpoptionsBytes, text, error)) {
        case ReadFileResult::Ok:
        case ReadFileResult::Missing:
            break;
        // Going on with an empty text here would replace the user's file and lose its other lines.
        case ReadFileResult::TooLarge:
        case ReadFileResult::IoError:
            return false;
    }
    std::vector<std::string> lines = Lines(text);
    bool found = false;
    for (std::string& line : lines) {
        DestLine dest;
        // Stops at the first matching line, the one ReadUserQueueOptions uses. Given media=A5,
        // "Dest laser media=A4 sides=one-sided" becomes "Dest laser media=A5 sides=one-sided"; the
        // keyword is kept, so a "Default" line stays the default.
        if (!SplitDestLine(line, dest) || !EqualsIgnoreAsciiCase(dest.name, queue)) continue;
        std::map<std::string, std::string> merged = ParseOptions(dest.options);
        for (const auto& [name, value] : options) merged[name] = value;
        line = dest.keyword + " " + dest.name;
        for (const auto& [name, value] : merged) line += " " + name + "=" + Escaped(value);
        found = true;
        break;
    }
    if (!found) {
        // Written as "Dest", which leaves the user's choice of default queue alone.
        std::string line = "Dest " + std::string(queue);
        for (const auto& [name, value] : options) line += " " + name + "=" + Escaped(value);
        lines.push_back(line);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    std::error_code ignored;
    // Has to come before WriteFileAtomically, which would create the folder without the private
    // mode 0700. A failure is not reported here; the write that follows runs into it.
    if (!std::filesystem::exists(file.parent_path(), ignored)) {
        ::mkdir(file.parent_path().c_str(), 0700);
    }
    const bool written = WriteFileAtomically(file, out, 0644, error);
    {
        const std::lock_guard lock(g_parsedMutex);
        // Done after a failed write as well. Without it, a read in the same snapshot would still
        // return the old options.
        g_parsed.valid = false;  // the next read takes what was written
    }
    return written;
}

}  // namespace platform
