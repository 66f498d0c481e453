// The in-memory tree of one registry hive and its text form. Internal to the registry store.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace platform::detail {

struct RegNode {
    std::string name;  // as first written
    std::vector<std::pair<std::string, RegValue>> values;
    std::vector<std::unique_ptr<RegNode>> children;

    const RegNode* FindChild(std::string_view childName) const;
    RegNode* FindChild(std::string_view childName);
    RegNode& FindOrAddChild(std::string_view childName);
    bool RemoveChild(std::string_view childName);
    const RegValue* FindValue(std::string_view valueName) const;
    void SetValue(std::string_view valueName, RegValue value);
    bool RemoveValue(std::string_view valueName);
};

// Whether a text may be a key name (one path component) or a value name in a hive file.
bool IsValidKeyName(std::string_view name);
bool IsValidValueName(std::string_view name);

// Parses hive text whose keys must lie under rootName ("HKEY_LOCAL_MACHINE"). On failure
// returns false with the 1-based line number and a description.
bool ParseHive(std::string_view text, std::string_view rootName, RegNode& root,
               std::size_t& errorLine, std::string& errorWhat);

// The text form of a hive, LF line ends.
std::string SerializeHive(const RegNode& root, std::string_view rootName);

// Reads and parses a hive file; a missing file is an empty hive.
RegResult LoadHive(const std::filesystem::path& path, std::string_view rootName,
                   std::shared_ptr<RegNode>& root, std::string* error);

// Writes a hive file atomically.
RegResult StoreHive(const std::filesystem::path& path, std::string_view rootName,
                    const RegNode& root, bool privateFile, std::string* error);

}  // namespace platform::detail
