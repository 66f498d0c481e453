#include "sendora/app/ini_file.h"

#include <fstream>
#include <optional>

#include "sendora/app/cmd_line_info.h"
#include "sendora/app/console_writer.h"

namespace sendora {
namespace {

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

IniRead Fit(std::string_view value, std::size_t bufferSize) {
    IniRead read;
    if (bufferSize == 0) {
        return read;
    }
    read.text = CutUtf8(value, bufferSize - 1);
    read.count = read.text.size();
    return read;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string content;
    content.resize(kMaxIniFileBytes + 1);
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    const std::size_t got = static_cast<std::size_t>(file.gcount());
    if (got > kMaxIniFileBytes || file.bad()) {
        return std::nullopt;
    }
    content.resize(got);
    return content;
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
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            if (sectionSeen && inSection) {
                break;  // only the first section of that name is read
            }
            inSection = EqualsNoCase(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (EqualsNoCase(Trim(line.substr(0, equals)), key)) {
            return Fit(Unquote(Trim(line.substr(equals + 1))), bufferSize);
        }
    }
    return Fit(defaultValue, bufferSize);
}

IniRead GetPrivateProfileString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view defaultValue,
                                std::size_t bufferSize) {
    const std::optional<std::string> content = ReadSmallFile(path);
    if (!content) {
        return Fit(defaultValue, bufferSize);
    }
    return FindIniValue(*content, section, key, defaultValue, bufferSize);
}

}  // namespace sendora
