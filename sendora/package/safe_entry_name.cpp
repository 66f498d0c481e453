/*
 * Splits an entry name at its separators, skips the parts that name no folder or file, and joins
 * the rest with '/': "C:\a\..\b\" becomes "a/b/", as ".." is dropped without cancelling "a".
 */
#include "sendora/package/safe_entry_name.h"

namespace sendora {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string MakeSafeEntryName(std::string_view entryName) {
    const bool isFolder = !entryName.empty() && IsSeparator(entryName.back());
    std::string_view rest = entryName;
    if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
        rest.remove_prefix(2);  // "C:\x" and the drive-relative "C:x" alike
    }

    std::string safe;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        const std::string_view part = rest.substr(0, end);
        // Takes the separator along where there is one, so each turn shortens `rest`.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty() || part == "." || part == "..") {
            continue;
        }
        if (!safe.empty()) {
            safe.push_back('/');
        }
        safe.append(part);
    }
    // "../" leaves nothing, and a '/' alone would be a root.
    if (isFolder && !safe.empty()) {
        safe.push_back('/');
    }
    return safe;
}

}  // namespace sendora
