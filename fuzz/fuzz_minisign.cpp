// The minisign key and signature parsers: any bytes as either file. What is accepted must have
// its fields within their limits, and its base64 lines must be the one spelling of the bytes
// read (so no two texts give one signature).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sendora/signature/minisign_text.h"

namespace {

// Encodes three bytes at a time into four digits, padding the last group with '='. A lone byte
// 0x4D gives n = 0x4D0000, so digits 19 and 16, then two pads: "TQ==".
std::string Base64(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t n = (std::uint32_t{data[i]} << 16) |
                                (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                (i + 2 < size ? std::uint32_t{data[i + 2]} : 0);
        text += kDigits[(n >> 18) & 63];
        text += kDigits[(n >> 12) & 63];
        text += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
        text += i + 2 < size ? kDigits[n & 63] : '=';
    }
    return text;
}

// Line `index` of `text` without its line end.
std::string_view Line(std::string_view text, std::size_t index) {
    // When no newline is left, npos + 1 wraps to 0 and nothing is removed, so an index past the
    // end yields the last line again.
    for (; index > 0; --index) text.remove_prefix(text.find('\n') + 1);
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const auto key = sendora::ParseMinisignPublicKey(text, why)) {
        if (key->untrustedComment.size() > sendora::kMinisignMaxUntrustedComment) std::abort();
        // Rebuilds the decoded line: 2 algorithm bytes, the key id from offset 2, the key from
        // offset 10. Encoding it again and comparing catches a parser that accepts stray bits or
        // other spellings.
        std::uint8_t raw[42] = {'E', 'd'};
        std::copy(key->keyId.begin(), key->keyId.end(), raw + 2);
        std::copy(key->key.begin(), key->key.end(), raw + 10);
        if (Line(text, 1) != Base64(raw, sizeof raw)) std::abort();
    } else if (why.empty()) {
        std::abort();  // a refusal always says why
    }
    // Cleared so that a reason left by the key parser cannot pass for one from the signature
    // parser.
    why.clear();
    if (const auto signature = sendora::ParseMinisignSignature(text, why)) {
        // 17 is the length of the "trusted comment: " prefix, so the rest of the third line must
        // equal the parsed comment exactly.
        if (signature->untrustedComment.size() > sendora::kMinisignMaxUntrustedComment ||
            signature->trustedComment.size() > sendora::kMinisignMaxTrustedComment ||
            Line(text, 2).substr(17) != signature->trustedComment) {
            std::abort();
        }
        for (const char c : signature->trustedComment) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // count as control characters.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) std::abort();
        }
        // The second byte depends on the parsed prehashed flag, so a misread flag makes the
        // comparison below fail.
        std::uint8_t raw[74] = {'E', static_cast<std::uint8_t>(signature->prehashed ? 'D' : 'd')};
        std::copy(signature->keyId.begin(), signature->keyId.end(), raw + 2);
        std::copy(signature->signature.begin(), signature->signature.end(), raw + 10);
        if (Line(text, 1) != Base64(raw, sizeof raw) ||
            Line(text, 3) != Base64(signature->globalSignature.data(), 64)) {
            std::abort();
        }
        if (sendora::MinisignKeyIdText(signature->keyId).size() != 16) std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
