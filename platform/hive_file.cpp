/*
 * Builds a registry tree in memory and turns it into hive text or a hive file. The typed setters
 * encode their data and meet in Set, which checks the value name, finds or makes the key and
 * stores the bytes. Text and Store hand the same tree and root name to the hive serializer and the
 * hive writer.
 */
#include "platform/hive_file.h"

#include <vector>

#include "platform/registry_hive.h"

namespace platform {
namespace {

// The path is split and checked as a whole before the walk, so a refused path adds no keys to the
// tree.
detail::RegNode* MakeKey(detail::RegNode& root, std::string_view path) {
    std::vector<std::string> names;
    if (!detail::SplitKeyPath(path, names)) return nullptr;
    detail::RegNode* node = &root;
    for (const std::string& name : names) node = &node->FindOrAddChild(name);
    return node;
}

}  // namespace

HiveFile::HiveFile(RegRoot root)
    : m_rootName(root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"),
      m_root(std::make_unique<detail::RegNode>()) {
    m_root->name = m_rootName;
}

HiveFile::~HiveFile() = default;

bool HiveFile::AddKey(std::string_view path) {
    return MakeKey(*m_root, path) != nullptr;
}

bool HiveFile::Set(std::string_view path, std::string_view name, std::uint32_t type,
                   std::span<const std::uint8_t> data) {
    // Tested before MakeKey, so that a bad value name does not leave a new, empty key behind.
    if (!detail::IsValidValueName(name)) return false;
    detail::RegNode* key = MakeKey(*m_root, path);
    // A full key still accepts data for a name it already holds, as replacing a value does not
    // raise the count.
    if (key == nullptr ||
        (key->FindValue(name) == nullptr && key->values.size() >= detail::kMaxKeyValues)) {
        return false;
    }
    key->SetValue(name, RegValue{type, std::vector<std::uint8_t>(data.begin(), data.end())});
    return true;
}

bool HiveFile::SetString(std::string_view path, std::string_view name, std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           Set(path, name, REG_SZ, detail::StringBytes(text));
}

bool HiveFile::SetDword(std::string_view path, std::string_view name, std::uint32_t number) {
    return Set(path, name, REG_DWORD, detail::DwordBytes(number));
}

bool HiveFile::SetBinary(std::string_view path, std::string_view name,
                         std::span<const std::uint8_t> bytes) {
    return Set(path, name, REG_BINARY, bytes);
}

std::string HiveFile::Text() const {
    return detail::SerializeHive(*m_root, m_rootName);
}

bool HiveFile::Store(const std::filesystem::path& file, std::string* error) const {
    return detail::StoreHive(file, m_rootName, *m_root, false, error) == RegResult::Ok;
}

}  // namespace platform
