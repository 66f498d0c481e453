#include "platform/lpoptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/ascii.h"
#include "platform/description_snapshot.h"
#include "platform/file_io.h"
#include "platform/lpoptions_text.h"
#include "platform/system_root.h"

namespace platform {
namespace {

// Applies to both directions: a larger file gives no options when read, and is not rewritten
// either.
constexpr std::size_t kMaxLpoptionsBytes = 1024 * 1024;

// The file's destinations as CUPS reads them, parsed once per change of the file and, inside
// a DescriptionSnapshot, looked at once: a list of many queues asks it for each.
struct ParsedFile {
    bool valid = false;
    std::filesystem::path file;
    FileStamp stamp;
    std::uint64_t checkedIn = 0;
    std::map<std::string, LpOptions> byQueue;
};
std::mutex g_parsedMutex;
ParsedFile g_parsed;

// Returns a copy, so the caller's map outlives the lock. Hold g_parsedMutex while passing
// g_parsed.
std::map<std::string, std::string> OptionsOf(const ParsedFile& parsed, std::string_view queue) {
    const auto found = parsed.byQueue.find(ToLowerAscii(queue));
    return found != parsed.byQueue.end() ? found->second : std::map<std::string, std::string>();
}

// The file a write of `file` goes to: the file itself, or the target of a symbolic link when
// that is a regular file of this user's (CUPS and every editor follow the link; replacing the
// link by a file would cut the user's own arrangement). Any other link is refused.
bool WritableTarget(const std::filesystem::path& file, std::filesystem::path& target,
                    std::string* error) {
    target = file;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    auto refuse = [&](const std::string& why) {
        if (error != nullptr) {
            *error = file.string() + " is a symbolic link " + why + ": it is left as it is";
        }
        return false;
    };
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) return refuse("to nothing that exists");
    target = resolved.get();
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return refuse("to " + target.string() + ", which is not a regular file");
    }
    if (st.st_uid != ::geteuid()) {
        return refuse("to " + target.string() + ", which belongs to another user");
    }
    return true;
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
        if (g_parsed.valid && snapshot != 0 && g_parsed.checkedIn == snapshot &&
            g_parsed.file == file) {
            return OptionsOf(g_parsed, queue);
        }
    }
    const FileStamp stamp = StampOf(file);
    // File times move in clock ticks: another program's rewrite of the same size within one
    // tick keeps the stamp, so a file changed in the last two seconds is read again.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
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
            parsed.byQueue = ParseLpoptionsText(text);
            break;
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
    const std::lock_guard lock(g_parsedMutex);
    g_parsed = std::move(parsed);
    return OptionsOf(g_parsed, queue);
}

bool WriteUserQueueOptions(const std::filesystem::path& file, std::string_view queue,
                           const std::map<std::string, std::string>& options, std::string* error) {
    std::filesystem::path target;
    if (!WritableTarget(file, target, error)) return false;
    std::string text;
    switch (ReadWholeFile(target, kMaxLpoptionsBytes, text, error)) {
        case ReadFileResult::Ok:
        case ReadFileResult::Missing:
            break;
        case ReadFileResult::TooLarge:
        case ReadFileResult::IoError:
            return false;
    }
    LpOptions owned;
    for (const auto& [name, value] : options) owned[ToLowerAscii(name)] = value;
    const std::string original = text;
    if (!SetLpoptionsInText(text, queue, owned, error)) {
        if (error != nullptr) *error = target.string() + ": " + *error;
        return false;
    }
    if (text == original && !text.empty()) return true;  // CUPS reads these values already
    std::error_code ignored;
    if (!std::filesystem::exists(target.parent_path(), ignored)) {
        ::mkdir(target.parent_path().c_str(), 0700);
    }
    const bool written = WriteFileAtomically(target, text, 0644, error);
    {
        const std::lock_guard lock(g_parsedMutex);
        g_parsed.valid = false;  // the next read takes what was written
    }
    return written;
}

}  // namespace platform
