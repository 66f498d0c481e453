// A whole hive file made by a tool rather than changed through the store: a demo system root,
// say. Keys and values go into the tree the store reads a hive into, and the file is written
// as the store writes its own: the same quoting and value forms, replaced atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace platform {

class HiveFile {
  public:
    explicit HiveFile(RegRoot root);
    ~HiveFile();
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    // Makes the key `path` (names below the root, separated by backslashes) and every missing
    // key above it, in order. Names match without regard to ASCII case, as the store's do.
    // False for a path no hive can hold (an empty or over-long name, too deep).
    bool AddKey(std::string_view path);

    // Sets a value of the key `path`, which is made when missing; a value of that name is
    // replaced. False as AddKey, for a name no hive can hold, or (SetString) a text with a NUL.
    bool SetString(std::string_view path, std::string_view name, std::string_view text);
    bool SetDword(std::string_view path, std::string_view name, std::uint32_t number);
    bool SetBinary(std::string_view path, std::string_view name,
                   std::span<const std::uint8_t> bytes);

    // The file's text, as the store writes it.
    std::string Text() const;

    // Replaces `file` with the text atomically (a new file readable by everyone, as the
    // machine hives are); *error names the file on failure.
    bool Store(const std::filesystem::path& file, std::string* error) const;

  private:
    bool Set(std::string_view path, std::string_view name, std::uint32_t type,
             std::span<const std::uint8_t> data);

    std::string m_rootName;
    std::unique_ptr<detail::RegNode> m_root;
};

}  // namespace platform
