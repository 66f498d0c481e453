#include "sendora/signature/minisign_text.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace sendora {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes standard base64 that must give exactly out.size() bytes: the text has exactly the
// length that takes, with the padding it needs and nothing else. Unused bits must be zero, so
// every byte string has one spelling only.
bool DecodeBase64Exact(std::string_view text, std::span<std::uint8_t> out) {
    const std::size_t groups = (out.size() + 2) / 3;
    if (text.size() != groups * 4) return false;
    const std::size_t padding = groups * 3 - out.size();
    for (std::size_t i = 0; i < padding; ++i) {
        if (text[text.size() - 1 - i] != '=') return false;
    }
    std::size_t written = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            if (written == out.size()) return false;
            out[written++] = static_cast<std::uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    return written == out.size() && bits == 0;
}

// Splits `text` into lines (LF or CRLF; the last may lack its ending). False when the text
// holds a NUL, a CR not before LF, or is too large.
bool SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
    if (text.size() > kMinisignMaxFileBytes) return false;
    if (text.find('\0') != std::string_view::npos) return false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return false;
        lines.push_back(line);
    }
    return true;
}

// The comment of `line` (the line `which` of the file) after its `prefix`; false with `why`.
bool TakeComment(std::string_view line, std::string_view prefix, std::size_t limit,
                 std::string_view which, std::string& comment, std::string& why) {
    const std::string kind(prefix.substr(0, prefix.size() - 2));  // "trusted comment"
    if (line.substr(0, prefix.size()) != prefix) {
        why = std::string(which) + " line does not begin with \"" + std::string(prefix) + "\"";
        return false;
    }
    line.remove_prefix(prefix.size());
    if (line.size() > limit) {
        why = "the " + kind + " is longer than " + std::to_string(limit) + " bytes";
        return false;
    }
    // A comment is shown to people (the trusted one by --plan): control characters other than
    // the tab the signer itself puts between its fields have no place in it.
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    if (control) {
        why = "the " + kind + " holds a control character";
        return false;
    }
    comment.assign(line);
    return true;
}

// The lines of a file of `kind` that must have `count` lines, the first an untrusted comment
// (into `comment`). False with `why` set otherwise.
bool ReadLines(std::string_view text, std::string_view kind, std::size_t count,
               std::vector<std::string_view>& lines, std::string& comment, std::string& why) {
    if (!SplitLines(text, lines)) {
        why = "not a text file of the " + std::string(kind) + " format";
        return false;
    }
    if (lines.size() != count) {
        why = "a " + std::string(kind) + " file has " + std::to_string(count) +
              " lines, this one " + std::to_string(lines.size());
        return false;
    }
    return TakeComment(lines[0], kUntrustedPrefix, kMinisignMaxUntrustedComment, "the first",
                       comment, why);
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text, std::string& why) {
    std::vector<std::string_view> lines;
    MinisignPublicKey key;
    if (!ReadLines(text, "key", 2, lines, key.untrustedComment, why)) return std::nullopt;
    std::array<std::uint8_t, 2 + kMinisignKeyIdBytes + kMinisignPublicKeyBytes> raw{};
    if (!DecodeBase64Exact(lines[1], raw)) {
        why = "the key line is not 42 bytes of base64";
        return std::nullopt;
    }
    if (raw[0] != 'E' || raw[1] != 'd') {
        why = "the key is not an Ed25519 key";
        return std::nullopt;
    }
    std::copy_n(raw.begin() + 2, kMinisignKeyIdBytes, key.keyId.begin());
    std::copy_n(raw.begin() + 2 + kMinisignKeyIdBytes, kMinisignPublicKeyBytes, key.key.begin());
    return key;
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string& why) {
    std::vector<std::string_view> lines;
    MinisignSignature signature;
    if (!ReadLines(text, "signature", 4, lines, signature.untrustedComment, why)) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 2 + kMinisignKeyIdBytes + kMinisignSignatureBytes> raw{};
    if (!DecodeBase64Exact(lines[1], raw)) {
        why = "the signature line is not 74 bytes of base64";
        return std::nullopt;
    }
    if (raw[0] != 'E' || (raw[1] != 'D' && raw[1] != 'd')) {
        why = "the signature algorithm is not Ed25519";
        return std::nullopt;
    }
    signature.prehashed = raw[1] == 'D';
    std::copy_n(raw.begin() + 2, kMinisignKeyIdBytes, signature.keyId.begin());
    std::copy_n(raw.begin() + 2 + kMinisignKeyIdBytes, kMinisignSignatureBytes,
                signature.signature.begin());
    if (!TakeComment(lines[2], kTrustedPrefix, kMinisignMaxTrustedComment, "the third",
                     signature.trustedComment, why)) {
        return std::nullopt;
    }
    if (!DecodeBase64Exact(lines[3], signature.globalSignature)) {
        why = "the comment's signature is not 64 bytes of base64";
        return std::nullopt;
    }
    return signature;
}

std::string MinisignKeyIdText(const MinisignKeyId& keyId) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = keyId.size(); i-- > 0;) {
        text += kDigits[keyId[i] >> 4];
        text += kDigits[keyId[i] & 0x0F];
    }
    return text;
}

}  // namespace sendora
