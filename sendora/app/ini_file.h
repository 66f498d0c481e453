// Reading one value from an INI file, the way the classic private-profile reader does:
// "[Section]" headers and "Key=Value" lines, names compared without regard to ASCII case and
// with surrounding blanks ignored, the value trimmed and one pair of enclosing quotes removed,
// lines starting with ';' ignored, the first matching section and key winning. CRLF or LF
// line ends; a UTF-8 byte-order mark is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sendora {

// Files larger than this are not read at all (treated as missing); an INI file of a few
// texts is far smaller. The file must be a regular file: a FIFO, a device or a folder of that
// name is never opened for reading in a way that could block (O_NONBLOCK, then fstat), so it
// cannot hang the dialogs. Its text must be UTF-8 without NUL bytes.
inline constexpr std::size_t kMaxIniFileBytes = 1024 * 1024;

// Why a file gave no values; every case but Read leaves the default in place.
enum class IniFileStatus {
    Read,         // the file was read (the section or key may still be missing)
    Missing,      // no such file, or it cannot be opened
    NotAFile,     // a FIFO, device, socket or folder
    TooLarge,     // over kMaxIniFileBytes
    Unreadable,   // a read error
    InvalidText,  // not UTF-8, or it holds a NUL byte
};

struct IniRead {
    std::string text;       // the value, cut to fit the buffer
    std::size_t count = 0;  // bytes placed in the buffer, without the terminating NUL
    IniFileStatus status = IniFileStatus::Read;
};

// The value of `key` in `section` of the file at `path`, read into a buffer of `bufferSize`
// bytes including the terminating NUL: at most bufferSize - 1 bytes, cut back to a UTF-8
// character boundary so no character is split. `defaultValue` (cut the same way) when the
// file, the section or the key is missing.
IniRead GetPrivateProfileString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view defaultValue,
                                std::size_t bufferSize);

// The same lookup on text already in memory.
IniRead FindIniValue(std::string_view content, std::string_view section, std::string_view key,
                     std::string_view defaultValue, std::size_t bufferSize);

}  // namespace sendora
