// The registry store: hives kept as UTF-8 text files in the "Windows Registry Editor Version
// 5.00" format, read and written through RAII key handles.
//
// Hives
//   HKEY_LOCAL_MACHINE  <root>/registry/machine.reg    (RegView::Default)
//                       <root>/registry/machine64.reg  (RegView::View64; optional)
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/lumetta-sendora/user.reg (the view does not apply)
//   The hive file is chosen from the environment when a key is opened (see system_root.h).
//
// Behaviour
//   - A missing hive file is an empty hive. A malformed one makes every open, create and
//     write fail with RegResult::Malformed and an error text "<file>:<line>: <what>"; a
//     malformed hive is never overwritten.
//   - Key and value names match without regard to ASCII case and keep the case they were
//     first written with. Subkeys and values enumerate in file (then creation) order.
//   - Opening a key takes a snapshot of the hive: reads through that handle see the hive as
//     it was then, plus the handle's own writes.
//   - Every write (CreateKey that adds keys, SetValue, DeleteValue) re-reads the hive file,
//     applies the change and replaces the file atomically (temporary file, then rename),
//     creating missing folders. Writes within the process are serialised.
//   - Names are UTF-8 byte strings; a key name must not contain a backslash.
//   - No call throws; every call returns a RegResult. Handles may be used from any thread,
//     one thread at a time per handle.
//
// Text format read and written
//   Windows Registry Editor Version 5.00        first significant line (a UTF-8 BOM is skipped)
//   ; comment                                   comments and blank lines are ignored
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Key]           a key (root name must match the hive)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Key]          removes the key and its subkeys
//   "Name"="text"                               REG_SZ; escapes \\ and \"
//   @="text"                                    the key's default (unnamed) value
//   "Name"=dword:0000000a                       REG_DWORD, 1 to 8 hex digits
//   "Name"=hex:01,02,ff                         REG_BINARY
//   "Name"=hex(7):61,00,00,00                   any other type N (hex), raw bytes
//   "Name"=-                                    removes the value
//   A hex list may continue on the next line after a trailing backslash. CRLF or LF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wow64.h"

namespace platform {

// The first line of every hive file.
inline constexpr std::string_view kRegistryFileHeader = "Windows Registry Editor Version 5.00";

enum class RegResult {
    Ok,
    NotFound,         // the key or value does not exist
    Malformed,        // the hive file cannot be parsed (error text names file and line)
    IoError,          // the hive file could not be read or written
    MoreData,         // a name does not fit the caller's buffer size
    NoMoreItems,      // enumeration index past the end
    WrongType,        // QueryString / QueryDword on a value of another type or size
    InvalidArgument,  // bad key path or name, or an unopened handle
    AccessDenied,     // a write through a handle opened read-only
};

// A short English text for a result ("not found", ...), for messages and test output.
const char* RegResultText(RegResult result);

enum class RegRoot { LocalMachine, CurrentUser };

// The 64-bit view (KEY_WOW64_64KEY) selects machine64.reg for HKEY_LOCAL_MACHINE.
enum class RegView { Default, View64 };

// Value types. Other numbers are kept and written back as hex(N).
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// A value's type and raw bytes. REG_SZ bytes include the terminating NUL, as on Windows;
// REG_DWORD is 4 bytes, little-endian.
struct RegValue {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// The file a hive lives in for this root and view, from the current environment.
std::filesystem::path HivePath(RegRoot root, RegView view);

// The machine hive files (machine.reg, machine64.reg, the drop-in fragments) of the current
// system root that were left out when the machine hive was last read, each as "FILE: why":
// untrusted (see trusted_file.h), unreadable, malformed, deleting or over a limit. Open and
// Create read the hive; this only tells what they found.
std::vector<std::string> IgnoredMachineRegistryFiles();

namespace detail {
struct RegNode;
}

// An open registry key. Move-only; closing (or destroying) releases the snapshot. A
// default-constructed handle is not open and every operation on it gives InvalidArgument.
class RegKey {
  public:
    RegKey() = default;
    ~RegKey();
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens an existing key for reading (like RegOpenKeyEx with KEY_READ). subKey is a path
    // of backslash-separated names below the root ("SOFTWARE\\Maker"); empty opens the root.
    // A trailing backslash is allowed; an empty component is InvalidArgument.
    // Results: Ok, NotFound, Malformed, IoError, InvalidArgument. On failure `key` is closed
    // and *error (when given) receives a text naming the file and, if malformed, the line.
    static RegResult Open(RegRoot root, std::string_view subKey, RegView view, RegKey& key,
                          std::string* error = nullptr);

    // Opens a key for reading and writing, creating it and any missing parent keys first
    // (like RegCreateKeyEx). Creation persists the hive. Results as Open, NotFound excepted.
    static RegResult Create(RegRoot root, std::string_view subKey, RegView view, RegKey& key,
                            std::string* error = nullptr);

    // Opens a key below this one, with this handle's access (read-only or read/write).
    RegResult OpenSubKey(std::string_view subKey, RegKey& key, std::string* error = nullptr) const;

    bool IsOpen() const { return m_root != nullptr; }
    bool IsWritable() const { return m_writable; }
    void Close();

    // The key's path below the root in the case the hive stores ("SOFTWARE\\Maker").
    std::string Path() const;

    // The name of subkey number `index` (from 0). nameBufferChars is the size of the
    // caller's name buffer including a terminating NUL (as RegEnumKeyEx's): a name of that
    // many bytes or more gives MoreData and leaves `name` empty. NoMoreItems past the end.
    RegResult EnumSubKey(std::uint32_t index, std::string& name,
                         std::size_t nameBufferChars = 256) const;

    // The name of value number `index` (from 0); "" is the default value. NoMoreItems past
    // the end.
    RegResult EnumValue(std::uint32_t index, std::string& name) const;

    // A value's type and raw bytes. name "" is the default value. NotFound when absent.
    RegResult QueryValue(std::string_view name, RegValue& value) const;

    // A REG_SZ or REG_EXPAND_SZ value as text, cut at its first NUL. WrongType otherwise.
    RegResult QueryString(std::string_view name, std::string& text) const;

    // A REG_DWORD value of exactly 4 bytes. WrongType otherwise.
    RegResult QueryDword(std::string_view name, std::uint32_t& number) const;

    // Writes a value of any type and persists the hive. AccessDenied on a read-only handle.
    RegResult SetValue(std::string_view name, std::uint32_t type,
                       std::span<const std::uint8_t> data, std::string* error = nullptr);
    // REG_SZ: the text's bytes plus a terminating NUL. A text holding a NUL is InvalidArgument.
    RegResult SetString(std::string_view name, std::string_view text, std::string* error = nullptr);
    // REG_DWORD, 4 bytes little-endian.
    RegResult SetDword(std::string_view name, std::uint32_t number, std::string* error = nullptr);

    // Removes a value and persists the hive. NotFound when absent.
    RegResult DeleteValue(std::string_view name, std::string* error = nullptr);

  private:
    const detail::RegNode* Node() const;

    std::filesystem::path m_hivePath;
    std::string m_rootName;                         // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::vector<std::string> m_path;                // key names below the root, as stored
    std::shared_ptr<const detail::RegNode> m_root;  // the snapshot this handle reads
    bool m_writable = false;
    bool m_userHive = false;
};

}  // namespace platform
