// The in-memory tree of one registry hive and its text form. Internal to the registry store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace platform::detail {

// Limits of a hive file. The format has none of its own; these are those of the classic
// registry (key depth, name lengths) and far above any hive this system writes. A file over
// a limit is malformed, named by file and line.
inline constexpr std::size_t kMaxHiveBytes = 4u * 1024u * 1024u;
inline constexpr std::size_t kMaxKeyDepth = 512;      // keys below the root, root excluded
inline constexpr std::size_t kMaxKeyNameBytes = 255;  // one path component
inline constexpr std::size_t kMaxValueNameBytes = 16383;
inline constexpr std::size_t kMaxHiveKeys = 65536;  // keys in one hive
inline constexpr std::size_t kMaxKeyValues = 1024;  // values in one key

struct RegNode {
    RegNode() = default;
    RegNode(const RegNode&) = delete;
    RegNode& operator=(const RegNode&) = delete;
    // Releases the subtree without recursion, however deep it is.
    ~RegNode();

    std::string name;  // as first written
    std::vector<std::pair<std::string, RegValue>> values;
    // In file (then creation) order. Changed only through the functions below, which keep the
    // index by folded name in step, so a key with many subkeys is not searched linearly.
    std::vector<std::unique_ptr<RegNode>> children;

    const RegNode* FindChild(std::string_view childName) const;
    RegNode* FindChild(std::string_view childName);
    RegNode& FindOrAddChild(std::string_view childName);
    bool RemoveChild(std::string_view childName);
    const RegValue* FindValue(std::string_view valueName) const;
    void SetValue(std::string_view valueName, RegValue value);
    bool RemoveValue(std::string_view valueName);

  private:
    std::unordered_map<std::string, RegNode*> m_childIndex;  // ASCII-lowered name → child
};

// Whether a text may be a key name (one path component) or a value name in a hive file;
// both within their length limits above.
bool IsValidKeyName(std::string_view name);
bool IsValidValueName(std::string_view name);

// The bytes the store keeps for a REG_SZ (the text and its terminating NUL) and a REG_DWORD
// (4 bytes, little-endian).
std::vector<std::uint8_t> StringBytes(std::string_view text);
std::vector<std::uint8_t> DwordBytes(std::uint32_t number);

// Splits a key path "A\\B\\C" below the root into its names; a trailing backslash is allowed.
// False for an empty or invalid name, or a path deeper than kMaxKeyDepth.
bool SplitKeyPath(std::string_view subKey, std::vector<std::string>& parts);

// What a hive text may do to the tree it is read into. A drop-in fragment only adds: nothing
// ties a key to the package that brought it, so a deletion could only ever undo what another
// package or the administrator registered.
enum class HiveEdits { AddAndDelete, AddOnly };

// Parses hive text whose keys must lie under rootName ("HKEY_LOCAL_MACHINE"). On failure
// returns false with the 1-based line number and a description; `root` may then hold part of
// the text.
bool ParseHive(std::string_view text, std::string_view rootName, RegNode& root,
               std::size_t& errorLine, std::string& errorWhat,
               HiveEdits edits = HiveEdits::AddAndDelete);

// The text form of a hive, LF line ends.
std::string SerializeHive(const RegNode& root, std::string_view rootName);

// Who may have written a hive file for it to count: anyone who can (the user's own hive), or
// only the administrator (the machine hives, as the trust check of trusted_file.h says).
enum class HiveTrust { Anyone, Administrator };

// Reads and parses a hive file; a missing file is an empty hive. A file the trust check
// refuses gives AccessDenied (an empty tree) with the cause in *error.
RegResult LoadHive(const std::filesystem::path& path, std::string_view rootName,
                   std::shared_ptr<RegNode>& root, std::string* error,
                   HiveTrust trust = HiveTrust::Anyone);

// Writes a hive file atomically.
RegResult StoreHive(const std::filesystem::path& path, std::string_view rootName,
                    const RegNode& root, bool privateFile, std::string* error);

}  // namespace platform::detail
