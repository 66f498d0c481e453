// The signature check against signatures the minisign tool made, the verdict of each policy
// row, and where the policy comes from (trusted-keys.d and RequireSignature).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "minisign_fixture.h"
#include "platform/unique_fd.h"
#include "sendora/signature/signature_check.h"
#include "sendora/signature/signature_policy.h"
#include "testsupport/temp_system_root.h"

namespace {

using namespace signaturetest;
using sendora::SignatureState;

// The parse result is dereferenced unchecked, so kPublicKey has to be a well-formed key; the
// reason in `why` is dropped. Each call parses afresh, which lets a test alter its own copy.
sendora::MinisignPublicKey Key() {
    std::string why;
    return *sendora::ParseMinisignPublicKey(kPublicKey, why);
}

// As with Key, the text must parse. A damaged signature text therefore cannot go through here; the
// policy test writes one to disk and lets CheckPackageSignature read it.
sendora::MinisignSignature Signature(const std::string& text) {
    std::string why;
    return *sendora::ParseMinisignSignature(text, why);
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// before the caller opens it. An existing file is replaced, and binary mode keeps the bytes as
// given.
void Write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Writes the content to a file in a scratch root of its own and checks it through a freshly opened
// descriptor, so reading starts at offset 0. The descriptor is declared after the root and is thus
// destroyed before it.
bool Matches(const std::string& content, const sendora::MinisignSignature& signature,
             const sendora::MinisignPublicKey& key, const std::atomic<bool>* stop = nullptr) {
    const testsupport::TempSystemRoot scratch;
    const std::filesystem::path file = scratch.Root() / "signed";
    Write(file, content);
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return sendora::SignatureMatches(fd.Get(), signature, key, stop);
}

TEST(SignatureCheck, HoldsOnlyForTheSignedBytesCommentAndKey) {
    sendora::MinisignSignature changedComment = Signature(kSignature);
    // Only the parsed comment is altered and the signature bytes stay, so the refusal shows that
    // the comment is covered by the signature too.
    changedComment.trustedComment = "maker: test2";
    sendora::MinisignPublicKey otherKey = Key();
    // One flipped bit makes another key while the other fields of the copy stay as parsed, so the
    // refusal has to come from the key bytes themselves.
    otherKey.key[5] ^= 0x01;
    struct Case {
        const char* what;
        std::string content;
        sendora::MinisignSignature signature;
        sendora::MinisignPublicKey key;
        bool holds;
    };
    const Case cases[] = {
        {"the hashed form", kSignedText, Signature(kSignature), Key(), true},
        {"the whole-file form", kSignedText, Signature(kLegacySignature), Key(), true},
        {"hashed, a byte changed", "hellO\n", Signature(kSignature), Key(), false},
        {"whole-file, a byte added", kSignedText + "!", Signature(kLegacySignature), Key(), false},
        {"the trusted comment changed", kSignedText, changedComment, Key(), false},
        {"another key", kSignedText, Signature(kSignature), otherKey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Matches(c.content, c.signature, c.key), c.holds);
    }
    // A raised stop ends the reading: a good signature is then not called good.
    const std::atomic<bool> stop{true};
    // The inputs are those of the first case, which holds, so only the raised stop can turn the
    // answer to false.
    EXPECT_FALSE(Matches(kSignedText, Signature(kSignature), Key(), &stop));
}

TEST(SignatureCheck, EachPolicyRowGivesItsVerdict) {
    const testsupport::TempSystemRoot scratch;
    const std::string package = (scratch.Root() / "labels.vpk").string();
    sendora::SignaturePolicy none;
    sendora::SignaturePolicy required;
    // This policy requires a signature but has no key to check one with: a package that has a
    // signature ends as UnknownKey, one without as Missing.
    required.required = true;
    sendora::SignaturePolicy trusted;
    trusted.required = true;
    trusted.keys.push_back(Key());
    struct Case {
        const char* what;
        const char* signature;  // null: no signature file
        std::string content;
        // A reference to one of the three policies above, which must outlive the table.
        const sendora::SignaturePolicy& policy;
        SignatureState state;
    };
    const Case cases[] = {
        {"unsigned, nothing required", nullptr, kSignedText, none, SignatureState::Unsigned},
        {"unsigned, required", nullptr, kSignedText, required, SignatureState::Missing},
        {"unknown key, nothing required", kSignature.c_str(), kSignedText, none,
         SignatureState::Unverified},
        {"unknown key, required", kSignature.c_str(), kSignedText, required,
         SignatureState::UnknownKey},
        {"damaged, nothing required", "untrusted comment: x\n", kSignedText, none,
         SignatureState::Damaged},
        {"good", kSignature.c_str(), kSignedText, trusted, SignatureState::Good},
        {"changed after signing", kSignature.c_str(), "hello again\n", trusted,
         SignatureState::Bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(package, c.content);
        // The rows share one package path, so a signature left by an earlier row would be read for
        // this one. Removing a file that is not there is no error, which the first row relies on.
        std::filesystem::remove(package + ".minisig");
        if (c.signature != nullptr) Write(package + ".minisig", c.signature);
        const sendora::SignatureVerdict verdict = sendora::CheckPackageSignature(package, c.policy);
        EXPECT_EQ(verdict.state, c.state) << verdict.cause;
        // Damaged is refused even under the policy that requires nothing: a signature file that
        // cannot be parsed counts for less than none at all.
        EXPECT_EQ(verdict.Accepted(), c.state == SignatureState::Unsigned ||
                                          c.state == SignatureState::Unverified ||
                                          c.state == SignatureState::Good);
        // The comment is given out only once the signature has proved it. In the row changed after
        // signing, the file still holds the same comment, yet the verdict leaves it empty.
        EXPECT_EQ(verdict.trustedComment, c.state == SignatureState::Good ? "maker: test" : "");
        EXPECT_FALSE(verdict.cause.empty());
    }
}

TEST(SignaturePolicy, KeysCountOnlyWhenTrustedAndAnyKeyFileRequiresASignature) {
    const std::string require =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora Industries, Ltd.\\Lumetta Sendora]\n"
        "\"RequireSignature\"=dword:00000001\n";
    struct Case {
        const char* what;
        const char* keyFile;  // below trusted-keys.d; null: no file
        // Both modes are set with chmod after the file is written, because the umask could clear
        // write bits from a mode given at creation: under 022, 0666 would become 0644 and the case
        // would test nothing.
        mode_t fileMode;
        mode_t folderMode;
        std::string keyText;
        const char* hive;  // machine hive body; null: none
        std::size_t keys;
        bool required;
    };
    // A key file that is left out still makes a signature required. With mode 0666 the policy has
    // 0 keys and required true, so spoiling a key cannot switch the check off. The .txt file is no
    // key file at all and changes nothing.
    const Case cases[] = {
        {"nothing installed", nullptr, 0644, 0755, "", nullptr, 0, false},
        {"a trusted key", "maker.pub", 0644, 0755, kPublicKey, nullptr, 1, true},
        {"a key others may write", "maker.pub", 0666, 0755, kPublicKey, nullptr, 0, true},
        {"a key in a folder others may write", "maker.pub", 0644, 0777, kPublicKey, nullptr, 0,
         true},
        {"a malformed key", "maker.pub", 0644, 0755, "not a key\n", nullptr, 0, true},
        {"another extension is not a key", "maker.txt", 0644, 0755, kPublicKey, nullptr, 0, false},
        {"RequireSignature without a key", nullptr, 0644, 0755, "", require.c_str(), 0, true},
        {"RequireSignature 0", nullptr, 0644, 0755, "",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora "
         "Industries, Ltd.\\Lumetta Sendora]\n\"RequireSignature\"=dword:00000000\n",
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::TempSystemRoot root;
        const std::filesystem::path folder = sendora::TrustedKeysFolder();
        // Stops the test before it writes keys or changes modes in a folder outside the scratch
        // root.
        ASSERT_EQ(folder, root.Root() / "trusted-keys.d");
        if (c.hive != nullptr) root.WriteMachineHive(testsupport::HiveText(c.hive));
        if (c.keyFile != nullptr) {
            std::filesystem::create_directories(folder);
            Write(folder / c.keyFile, c.keyText);
            ::chmod((folder / c.keyFile).c_str(), c.fileMode);
            ::chmod(folder.c_str(), c.folderMode);
        }
        std::vector<std::string> ignored;
        const sendora::SignaturePolicy policy = sendora::LoadSignaturePolicy(&ignored);
        EXPECT_EQ(policy.keys.size(), c.keys);
        EXPECT_EQ(policy.required, c.required);
        // Every key file that does not count is named with the reason.
        const bool leftOut = c.keyFile != nullptr && c.keys == 0 && c.required;
        // For maker.txt, keys is 0 but required is false, so leftOut is false and nothing may be
        // reported. The size is asserted because the next check indexes the first entry.
        ASSERT_EQ(ignored.size(), leftOut ? 1u : 0u);
        if (leftOut) {
            EXPECT_NE(ignored[0].find("maker.pub: "), std::string::npos) << ignored[0];
        }
    }
}

TEST(SignaturePolicy, AMachineHiveThatCannotBeReadRequiresASignature) {
    const testsupport::TempSystemRoot root;
    // The text goes in without HiveText, which the cases above use for their hive bodies. No key
    // folder is made here, so the requirement can come only from the failed read.
    root.WriteMachineHive("this is not a hive\n");
    EXPECT_TRUE(sendora::LoadSignaturePolicy().required);
}

}  // namespace
