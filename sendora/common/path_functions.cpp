/*
 * Finds the running program's path, cuts and rebuilds paths as text, and tests whether a path
 * names something, with wildcards allowed in its last part. GetProgramPath takes the test override
 * if one is set, else the link in /proc, and passes it through ReplaceFileNamePart, which enforces
 * the length limit. PathExists reads one folder and tries its entries with MatchesWildcard when
 * the last part holds a wildcard.
 */
#include "sendora/common/path_functions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/ascii.h"

namespace sendora {
namespace {

// The local static is built on first use; returning a reference lets SetProgramPathForTesting
// write the value that GetProgramPath reads.
std::optional<std::string>& ProgramPathOverride() {
    static std::optional<std::string> overridePath;
    return overridePath;
}

std::optional<std::string> ReadOwnExecutable() {
    // Linux allows far longer paths than our limit; read them whole and let the caller refuse.
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // may hold a cut path and counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// The limit is tested on the input, before the cut at its first NUL, and again on the result,
// which a long replacement can push over it. With "x.vpk", "/opt/a/prog" becomes "/opt/a/x.vpk";
// an empty replacement leaves "/opt/a/", and none keeps the file name.
PathResult ReplaceFileNamePart(std::string_view path, std::optional<std::string_view> replacement) {
    if (path.size() > kMaxPathBytes) {
        return {PathStatus::TooLong, {}};
    }
    std::string result(path.substr(0, path.find('\0')));
    if (replacement) {
        const std::string_view text = replacement->substr(0, replacement->find('\0'));
        const std::size_t slash = result.rfind('/');
        result.erase(slash == std::string::npos ? 0 : slash + 1);
        result.append(text);
    }
    if (result.size() > kMaxPathBytes) {
        return {PathStatus::TooLong, {}};
    }
    return {PathStatus::Ok, std::move(result)};
}

void SetProgramPathForTesting(std::optional<std::string> path) {
    ProgramPathOverride() = std::move(path);
}

PathResult GetProgramPath(std::optional<std::string_view> replacement) {
    std::optional<std::string> own = ProgramPathOverride();
    if (!own) {
        own = ReadOwnExecutable();
    }
    if (!own || own->empty()) {
        return {PathStatus::Unavailable, {}};
    }
    return ReplaceFileNamePart(*own, replacement);
}

// "/a/b" gives "/a", and "/b" gives an empty string. A path without a separator, or whose last
// separator directly follows another as in "a//b", comes back whole.
std::string GetFolderPart(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos || (cut > 0 && IsSeparator(path[cut - 1]))) {
        return std::string(path);
    }
    return std::string(path.substr(0, cut));
}

// A colon cuts too, so "C:x" gives "x"; a path ending in a separator gives an empty name.
std::string GetFileNamePart(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\:");
    if (cut == std::string_view::npos) {
        return std::string(path);
    }
    return std::string(path.substr(cut + 1));
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
    // Iterative matcher with one back-track point for the last '*': linear in practice and
    // free of the exponential blow-up a recursive matcher has on patterns like "*a*a*a*b".
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || platform::AsciiLower(pattern[p]) ==
                                                            platform::AsciiLower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the pattern after it is
            // tried again. With "*ab" on "aab", 'b' fails against the second 'a', so matching
            // restarts at name index 1 and succeeds.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars may remain: "ab" matches "ab*", while "ab?" leaves its
    // '?' over and fails.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool PathExists(std::string_view path) {
    // The system calls stop at the first NUL, so a path holding one would be tested as a shorter,
    // different path.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last part is read as a pattern; a '*' or '?' in the folder part is taken literally.
    if (last.find_first_of("*?") == std::string_view::npos) {
        struct stat info {};
        return ::stat(std::string(path).c_str(), &info) == 0;
    }

    std::string folder;
    if (slash == std::string_view::npos) {
        folder = ".";
    } else if (slash == 0) {
        folder = "/";
    } else {
        folder = std::string(path.substr(0, slash));
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        // These two stand in an empty folder as well, where "*" would otherwise find a match.
        if (name == "." || name == "..") {
            continue;
        }
        if (MatchesWildcard(name, last)) {
            return true;
        }
    }
    return false;
}

}  // namespace sendora
