/*
 * Reads extensions from package paths and turns escaped member names back into the characters they
 * stand for. Both work on the text alone and never touch the file system.
 */
#include "sendora/package/file_names.h"

#include <array>
#include <utility>

#include "platform/ascii.h"

namespace sendora {
namespace {

// The tokens in the order they are undone.
constexpr std::array<std::pair<std::string_view, char>, 9> kEscapeTokens{{
    {"{cl}", ':'},
    {"{lt}", '<'},
    {"{mt}", '>'},
    {"{yn}", '\\'},
    {"{sl}", '/'},
    {"{as}", '*'},
    {"{qt}", '?'},
    {"{pp}", '|'},
    {"{dq}", '"'},
}};

}  // namespace

std::string GetFileExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

bool HasExtension(std::string_view path, std::string_view extension) {
    // The dot test matters for an empty `extension`: "name" and "name." both yield an empty
    // extension, but only "name." has one.
    return path.find('.') != std::string_view::npos &&
           platform::EqualsIgnoreAsciiCase(GetFileExtension(path), extension);
}

// One pass per token: "a{sl}b{cl}c" becomes "a{sl}b:c", then "a/b:c". No replacement character
// occurs in a token, so a pass cannot create new ones; unknown tokens stay as they are.
std::string DecodeMemberName(std::string_view name) {
    std::string text(name);
    for (const auto& [token, character] : kEscapeTokens) {
        std::string decoded;
        decoded.reserve(text.size());
        std::size_t from = 0;
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, from)) {
            decoded.append(text, from, at - from);
            decoded.push_back(character);
            from = at + token.size();
        }
        decoded.append(text, from, std::string::npos);
        text = std::move(decoded);
    }
    return text;
}

}  // namespace sendora
