// The value the hive writer stores: "gen:N:" and filler derived from N, long enough that a
// write takes a while, so a kill lands inside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hivetest {

inline constexpr char kKey[] = "Software\\Hive Test";
inline constexpr char kValue[] = "Payload";
inline constexpr std::size_t kFillerBytes = 256 * 1024;

inline std::string Payload(std::uint32_t generation) {
    std::string text = "gen:" + std::to_string(generation) + ":";
    text.append(kFillerBytes, static_cast<char>('a' + generation % 26));
    return text;
}

// The generation a whole payload names; nullopt for anything else.
inline std::optional<std::uint32_t> GenerationOf(const std::string& text) {
    if (text.rfind("gen:", 0) != 0) return std::nullopt;
    const std::size_t colon = text.find(':', 4);
    if (colon == std::string::npos) return std::nullopt;
    const auto generation = static_cast<std::uint32_t>(std::stoul(text.substr(4, colon - 4)));
    if (text != Payload(generation)) return std::nullopt;
    return generation;
}

}  // namespace hivetest
