// The key and signature text formats: what the tool writes is read field by field, and every
// deviation is refused rather than guessed at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minisign_fixture.h"
#include "sendora/signature/minisign_text.h"

namespace {

using namespace signaturetest;
using sendora::ParseMinisignPublicKey;
using sendora::ParseMinisignSignature;

// `line` (0-based) of `text` replaced by `with`.
std::string WithLine(const std::string& text, std::size_t line, const std::string& with) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(text.substr(from, end - from));
    }
    lines[line] = with;
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    return joined;
}

// a + b, spelled so that GCC 12's false -Wrestrict on "literal" + std::string stays quiet.
std::string Cat(std::string a, const std::string& b) {
    a += b;
    return a;
}

TEST(MinisignText, ReadsWhatTheToolWrites) {
    std::string why;
    const auto key = ParseMinisignPublicKey(kPublicKey, why);
    ASSERT_TRUE(key) << why;
    EXPECT_EQ(sendora::MinisignKeyIdText(key->keyId), kKeyIdText);  // as the tool names it
    EXPECT_EQ(key->untrustedComment, "minisign public key 1349C8DCCCE05C43");

    const auto signature = ParseMinisignSignature(kSignature, why);
    ASSERT_TRUE(signature) << why;
    EXPECT_TRUE(signature->prehashed);
    EXPECT_EQ(signature->keyId, key->keyId);
    EXPECT_EQ(signature->trustedComment, "maker: test");

    const auto legacy = ParseMinisignSignature(kLegacySignature, why);
    ASSERT_TRUE(legacy) << why;
    EXPECT_FALSE(legacy->prehashed);
    EXPECT_EQ(legacy->trustedComment, "timestamp:1799001081\tfile:f");
}

TEST(MinisignText, LineEndsMayBeCrLfAndTheLastMayBeMissing) {
    std::string crlf;
    for (const char c : kSignature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string why;
    EXPECT_TRUE(ParseMinisignSignature(crlf, why)) << why;
    EXPECT_TRUE(ParseMinisignSignature(kSignature.substr(0, kSignature.size() - 1), why)) << why;
    EXPECT_TRUE(ParseMinisignPublicKey(kPublicKey.substr(0, kPublicKey.size() - 1), why)) << why;
}

TEST(MinisignText, MalformedSignaturesAreRefusedWithAReason) {
    const std::string line1 =
        "RURDXODM3MhJE4pEG2QaTHARni7AZQT7mvqjg67sKewZPx4agZKz0eoijxIbmfeCLEv050xOEao1LG9NIn0m5W841g"
        "i4pXm9zAg=";
    std::string wrongAlgorithm = line1;
    wrongAlgorithm[1] = 'V';  // "RVRD" decodes to "ET"
    std::string paddingBits = line1;
    paddingBits[line1.size() - 2] = 'h';  // the unused low bits are no longer zero
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"empty", "", "4 lines"},
        {"cut short", kSignature.substr(0, 120), "4 lines"},
        {"a fifth line", kSignature + "extra\n", "4 lines"},
        {"a blank line at the end", kSignature + "\n", "4 lines"},
        {"no untrusted comment", WithLine(kSignature, 0, "comment: x"), "untrusted comment"},
        {"no trusted comment", WithLine(kSignature, 2, "trusted: x"), "trusted comment"},
        {"another algorithm", WithLine(kSignature, 1, wrongAlgorithm), "not Ed25519"},
        {"one character short", WithLine(kSignature, 1, line1.substr(1)), "74 bytes"},
        {"a character outside base64", WithLine(kSignature, 1, Cat("*", line1.substr(1))),
         "74 bytes"},
        {"padding bits set", WithLine(kSignature, 1, paddingBits), "74 bytes"},
        {"padding missing", WithLine(kSignature, 1, line1.substr(0, 99) + "A"), "74 bytes"},
        {"comment signature short", WithLine(kSignature, 3, "nd9V"), "64 bytes"},
        {"a trusted comment too long",
         WithLine(kSignature, 2, Cat("trusted comment: ", std::string(8193, 'c'))),
         "trusted comment"},
        {"an untrusted comment too long",
         WithLine(kSignature, 0, Cat("untrusted comment: ", std::string(1025, 'c'))), "untrusted"},
        {"a NUL inside", WithLine(kSignature, 2, std::string("trusted comment: a\0b", 20)),
         "not a text file"},
        {"a lone CR", WithLine(kSignature, 2, "trusted comment: a\rb"), "not a text file"},
        {"an escape in the trusted comment", WithLine(kSignature, 2, "trusted comment: a\x1b[2J"),
         "trusted comment"},
        {"DEL in the untrusted comment", WithLine(kSignature, 0, "untrusted comment: a\x7f"),
         "untrusted comment"},
        {"larger than a signature file", kSignature + std::string(16 * 1024, 'x'),
         "not a text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(ParseMinisignSignature(c.text, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(MinisignText, MalformedKeysAreRefused) {
    const std::string keyLine = "RWRDXODM3MhJE3qg2a9ZvKCM3KkUoqqVx4n6P/g8zFdsnMc0gRScSZYo";
    std::string notEd = keyLine;
    notEd[2] = 'A';  // the second byte is no longer 'd'
    const std::string cases[] = {
        "",
        Cat(keyLine, "\n"),                                       // no comment line
        Cat("untrusted comment: k\n", keyLine.substr(4)),         // short
        Cat("untrusted comment: k\n", Cat(keyLine, "\nmore\n")),  // three lines
        Cat("untrusted comment: k\n", notEd),                     // not Ed25519
        Cat("untrusted comment: k\n", kSignature.substr(kSignature.find('\n') + 1, 100)),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_FALSE(ParseMinisignPublicKey(text, why));
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
