/*
 * Loads one small file whole into memory, then scans it line by line for a single value.
 * GetPrivateProfileString gets the bytes from ReadSmallFile and hands them to FindIniValue, which
 * can equally be called on text from elsewhere. Nothing is cached, so each lookup opens and reads
 * the file again. A file that cannot be used gives the default with the failure in `status`, while
 * an absent section or key gives the default with `status` still Read.
 */
#include "sendora/app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/debug_trace.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace sendora {
namespace {

// The result is a view into `text`, so it lives only as long as that text. '\r' counts as a blank
// because lines are split at '\n' alone; this is what drops the CR of a CRLF ending.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The size test keeps a lone quote from serving as both its own start and end. Only one layer
// goes: ""a"" becomes "a", and mismatched quotes stay.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

IniRead Fit(std::string_view value, std::size_t bufferSize) {
    IniRead read;
    // Without this return, bufferSize - 1 would wrap round to the largest size and nothing would
    // be cut. With bufferSize 4, "abcdef" becomes "abc" and count is 3.
    if (bufferSize == 0) {
        return read;
    }
    read.text = platform::Utf8Prefix(value, bufferSize - 1);
    read.count = read.text.size();
    return read;
}

IniFileStatus ReadSmallFile(const std::string& path, std::string& content) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        return IniFileStatus::Missing;
    }
    struct stat info {};
    // Asking the open descriptor rather than the path means the checks apply to the very file that
    // is read, even if the name is replaced meanwhile.
    if (::fstat(fd.Get(), &info) != 0) {
        return IniFileStatus::Unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return IniFileStatus::NotAFile;
    }
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxIniFileBytes) {
        return IniFileStatus::TooLarge;
    }
    // The size may change while we read: never take in more than the limit.
    content.resize(kMaxIniFileBytes + 1);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
    // full buffer. The buffer is one byte over the limit: filling it proves the file is too large,
    // while a file of exactly the limit still passes.
    while (got < content.size()) {
        const ssize_t n = ::read(fd.Get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return IniFileStatus::Unreadable;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxIniFileBytes) {
        return IniFileStatus::TooLarge;
    }
    // Must come before the NUL test: resize filled the buffer with zero bytes, and the unused ones
    // would make every accepted file look like invalid text.
    content.resize(got);
    if (content.find('\0') != std::string::npos || !platform::IsValidUtf8(content)) {
        return IniFileStatus::InvalidText;
    }
    return IniFileStatus::Read;
}

const char* Describe(IniFileStatus status) {
    switch (status) {
        case IniFileStatus::Read:
            return "read";
        case IniFileStatus::Missing:
            return "missing";
        case IniFileStatus::NotAFile:
            return "not a regular file";
        case IniFileStatus::TooLarge:
            return "larger than the limit";
        case IniFileStatus::Unreadable:
            return "cannot be read";
        case IniFileStatus::InvalidText:
            return "not UTF-8 text";
    }
    return "?";
}

}  // namespace

IniRead FindIniValue(std::string_view content, std::string_view section, std::string_view key,
                     std::string_view defaultValue, std::size_t bufferSize) {
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    bool inSection = false;
    bool sectionSeen = false;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line =
            Trim(content.substr(0, end == std::string_view::npos ? content.size() : end));
        // Advances before any `continue` below, so each path moves on to the next line. A last
        // line without '\n' takes all that is left and ends the loop.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' runs to the end of the line: "[Main" has 5 characters, so the 4
            // after the bracket give "Main". Text after a ']' is ignored.
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            if (sectionSeen && inSection) {
                break;  // only the first section of that name is read
            }
            inSection = platform::EqualsIgnoreAsciiCase(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The first '=' divides the line, so "a=b=c" gives the key "a" and the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (platform::EqualsIgnoreAsciiCase(Trim(line.substr(0, equals)), key)) {
            // Trimming comes before unquoting, so blanks inside the quotes survive.
            return Fit(Unquote(Trim(line.substr(equals + 1))), bufferSize);
        }
    }
    return Fit(defaultValue, bufferSize);
}

IniRead GetPrivateProfileString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view defaultValue,
                                std::size_t bufferSize) {
    std::string content;
    const IniFileStatus status = ReadSmallFile(path, content);
    if (status != IniFileStatus::Read) {
        if (status != IniFileStatus::Missing) {
            platform::DebugTrace("INI file %s: %s; the default text stays", path.c_str(),
                                 Describe(status));
        }
        IniRead read = Fit(defaultValue, bufferSize);
        read.status = status;
        return read;
    }
    return FindIniValue(content, section, key, defaultValue, bufferSize);
}

}  // namespace sendora
