// The two small text formats of detached Ed25519 signatures that package makers write with the
// minisign tool: a public key file and a signature file. Parsing only; nothing here checks a
// signature (see signature_check.h).
//
// Public key file (two lines):
//   untrusted comment: <text>
//   base64( "Ed" | key id (8 bytes) | public key (32 bytes) )          42 bytes, 56 characters
//
// Signature file (four lines):
//   untrusted comment: <text>
//   base64( "ED" or "Ed" | key id (8 bytes) | signature (64 bytes) )    74 bytes, 100 characters
//   trusted comment: <text>
//   base64( global signature (64 bytes) )                                64 bytes, 88 characters
//
// "ED" signs the BLAKE2b-512 hash of the file, "Ed" (the older form) the file itself. The
// global signature signs the signature followed by the trusted comment's text, so the comment
// cannot be changed without the key. Lines end in LF or CRLF; the last line ending may be
// missing. Anything else (another algorithm, a wrong length, stray characters or lines, a
// comment longer than the limits below or holding a control character other than tab) is
// malformed: the parser never guesses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sendora {

inline constexpr std::size_t kMinisignKeyIdBytes = 8;
inline constexpr std::size_t kMinisignPublicKeyBytes = 32;
inline constexpr std::size_t kMinisignSignatureBytes = 64;
// Limits of the comment texts (after their "...comment: " prefix) and of a whole file.
inline constexpr std::size_t kMinisignMaxUntrustedComment = 1024;
inline constexpr std::size_t kMinisignMaxTrustedComment = 8192;
inline constexpr std::size_t kMinisignMaxFileBytes = 16 * 1024;

using MinisignKeyId = std::array<std::uint8_t, kMinisignKeyIdBytes>;

struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<std::uint8_t, kMinisignPublicKeyBytes> key{};
    std::string untrustedComment;
};

struct MinisignSignature {
    bool prehashed = true;  // "ED": the file's BLAKE2b-512 hash is signed
    MinisignKeyId keyId{};
    std::array<std::uint8_t, kMinisignSignatureBytes> signature{};
    std::string untrustedComment;
    std::string trustedComment;
    std::array<std::uint8_t, kMinisignSignatureBytes> globalSignature{};
};

// Nullopt when `text` is not a well-formed key file; `why` then says what is wrong.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text, std::string& why);

// Nullopt when `text` is not a well-formed signature file; `why` then says what is wrong.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string& why);

// The key id as the tool prints it: the 8 bytes as a little-endian number, 16 upper-case hex
// digits.
std::string MinisignKeyIdText(const MinisignKeyId& keyId);

}  // namespace sendora
