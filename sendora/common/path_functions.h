// Path helpers shared by start-up, the run modes and the transfer job.
//
// Names and paths keep the classic 260-character buffer: at most kMaxPathBytes bytes of text
// (259 and a terminating NUL in the original layout). Text that does not fit is refused with
// PathStatus::TooLong; a path is never cut silently.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sendora {

inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr std::size_t kMaxPathBytes = kPathBufferSize - 1;

enum class PathStatus {
    Ok,
    TooLong,      // the result would not fit into kMaxPathBytes
    Unavailable,  // the program's own path could not be read
};

struct PathResult {
    PathStatus status = PathStatus::Unavailable;
    std::string path;  // empty unless status is Ok

    bool ok() const { return status == PathStatus::Ok; }
};

// The full path of the running program (/proc/self/exe). With a replacement, the replacement
// (up to its first NUL) takes the place of the program's file name, i.e. the text after the
// last '/': an empty replacement gives the program's folder with a trailing '/'. The kernel's
// path is a real Linux path, so only '/' separates its parts here.
PathResult GetProgramPath(std::optional<std::string_view> replacement = std::nullopt);

// The replacement step of GetProgramPath on a given path, for callers and tests that hold the
// path already. Fails with TooLong when `path` or the result exceeds kMaxPathBytes.
PathResult ReplaceFileNamePart(std::string_view path, std::optional<std::string_view> replacement);

// Test hook: while set, GetProgramPath starts from this path instead of /proc/self/exe.
// Pass std::nullopt to go back to the real program path. Not thread-safe; set it before use.
void SetProgramPathForTesting(std::optional<std::string> path);

// `path` cut at its last '/' or '\' (the later of the two), without that separator. Unchanged
// when it has none, or when the character before that separator is itself a separator
// ("//x" stays as it is). "/prog" gives "" so that "" + "/" + name is still "/name".
std::string GetFolderPart(std::string_view path);

// The text after the last '/', '\' or ':'; the whole text when there is none. Meant for
// showing a file's name to the person.
std::string GetFileNamePart(std::string_view path);

// True when `path` names an existing file or folder (symbolic links followed). When the last
// part of the path holds '*' or '?', it is a pattern: true when any entry of that folder other
// than "." and ".." matches it (ASCII letters compared without regard to case, as the
// classic file finder does).
bool PathExists(std::string_view path);

// The wildcard match PathExists uses: '*' any run of characters, '?' exactly one byte,
// ASCII letters without regard to case.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

}  // namespace sendora
