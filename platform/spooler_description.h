// The contents of spooler.json, checked and typed, and the one change SetPrinter makes to
// it. Internal to the described spooler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/spooler.h"

namespace platform::detail {

// Limits of spooler.json. The format has none of its own; these lie far above any described
// system and keep a hostile file from exhausting the stack, memory or time. A file over a
// limit is malformed, its error naming the file and the line or field.
inline constexpr std::size_t kMaxSpoolerFileBytes = 4u * 1024u * 1024u;
inline constexpr std::size_t kMaxSpoolerNesting = 64;  // arrays and objects, the top included
inline constexpr std::size_t kMaxSpoolerQueues = 1024;
inline constexpr std::size_t kMaxSpoolerDrivers = 1024;
inline constexpr std::size_t kMaxSpoolerPapers = 1024;  // per driver

struct PaperDescription {
    std::uint16_t number = 0;
    std::string name;        // at most 64 bytes
    std::int32_t width = 0;  // tenths of a millimetre
    std::int32_t length = 0;

    bool operator==(const PaperDescription&) const = default;
};

struct DriverDescription {
    std::string name;
    std::optional<std::string> monitor;
    std::uint16_t privateSize = 0;
    bool fieldsFails = false;
    std::vector<PaperDescription> papers;

    bool operator==(const DriverDescription&) const = default;
};

struct QueueDescription {
    std::string name;
    std::string port;
    std::string driver;
    std::string server;
    std::uint32_t attributes = 0;
    bool connection = false;
    bool openable = true;
    std::uint32_t fields = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperWidth = 0;
    std::int16_t paperLength = 0;
    std::int16_t orientation = 0;
    std::string formName;                   // at most 32 bytes
    std::vector<std::uint8_t> privateData;  // at most the driver's private size

    bool operator==(const QueueDescription&) const = default;
};

// The dmFields bits the described drivers support (and DC_FIELDS reports): exactly those
// the file can hold.
inline constexpr std::uint32_t kDescribedFields =
    DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME;

struct SpoolerDescription {
    std::vector<QueueDescription> queues;
    std::vector<DriverDescription> drivers;

    // Exact name first, then ASCII case ignored; nullptr when there is none. The first queue
    // in file order wins either way.
    const QueueDescription* FindQueue(std::string_view name) const;
    // The first queue named exactly `name`; nullptr when there is none.
    const QueueDescription* FindQueueExactly(std::string_view name) const;
    // Builds the name lookups the two above use; called once the queues are read, so asking
    // for each of many queues stays linear in their number.
    void IndexQueues();

    // Looked up by string_view: a name is not copied to be found.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;
    // Queue positions by exact name and by ASCII-lowercased name (first occurrence).
    NameIndex queueByName;
    NameIndex queueByFoldedName;
    // ASCII case ignored (driver names are unique that way); nullptr when not listed.
    const DriverDescription* FindDriver(std::string_view name) const;
    // 0 for a driver that is not listed.
    std::uint16_t PrivateSize(const QueueDescription& queue) const;
    // The queue's default DEVMODE: 156 bytes and the driver's private part.
    std::vector<std::uint8_t> DefaultDevMode(const QueueDescription& queue) const;
};

// Reads hex digits in pairs into bytes; false for an odd count or a digit that is not hex.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out);

// The offset of the first byte JSON allows nowhere in its text (a control character other
// than tab, line feed and carriage return, NUL among them), npos when there is none. The
// parser takes a NUL for the end of the text, so without this check a file would be read up
// to it and the rest ignored.
std::size_t FirstForbiddenJsonByte(std::string_view text);

// Checks and reads spooler.json text; `fileName` only serves the error text.
SpoolerResult ParseSpoolerDescription(std::string_view text, const std::string& fileName,
                                      SpoolerDescription& description, std::string& error);

// The full reading alone, without the quick one for plain files: the two must agree on every
// file the quick one accepts (the fuzz harness checks that).
SpoolerResult ParseSpoolerDescriptionFully(std::string_view text, const std::string& fileName,
                                           SpoolerDescription& description, std::string& error);

// Reads the file; a missing file is an empty description.
SpoolerResult LoadSpoolerDescription(const std::filesystem::path& file,
                                     SpoolerDescription& description, std::string& error);

// Stores `devMode` as the default DEVMODE of the queue named exactly `queueName`, rewriting
// the file atomically and keeping the rest of it.
SpoolerResult StoreQueueDevMode(const std::filesystem::path& file, std::string_view queueName,
                                std::span<const std::uint8_t> devMode, std::string& error);

}  // namespace platform::detail
