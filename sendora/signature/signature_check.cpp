/*
 * Decides whether a package may be used by comparing it with the detached signature file beside
 * it. CheckPackageSignature reads and parses that file, looks up its key id among the policy's
 * keys, and only then opens the package and hands its descriptor to SignatureMatches. That
 * function verifies the package's bytes, hashed or whole, and then the trusted comment. Each way
 * out of CheckPackageSignature sets a state, and the policy's required flag turns an absent
 * signature or an unknown key from accepted into refused.
 */
#include "sendora/signature/signature_check.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace sendora {
namespace {

// The whole of a small regular file, or nullopt (errno-like `why`) when it cannot be had.
std::optional<std::string> ReadSmallFile(int fd, std::size_t limit, std::string& why) {
    struct stat info {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        why = "larger than a signature file can be";
        return std::nullopt;
    }
    // The size is fixed here: bytes appended later are ignored, while a file that shrinks makes
    // pread return 0 early and fails the length test after the loop.
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got =
            ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done != text.size()) {
        why = "cannot be read";
        return std::nullopt;
    }
    return text;
}

// The BLAKE2b-512 hash of the file's bytes, read in order from its start.
bool HashFile(int fd, std::array<std::uint8_t, crypto_generichash_BYTES_MAX>& hash,
              const std::atomic<bool>* stop) {
    crypto_generichash_state state;
    // No key and a 64-byte output: both must match what the signer hashed, or no signature would
    // verify.
    if (crypto_generichash_init(&state, nullptr, 0, hash.size()) != 0) return false;
    // One buffer of 1 MiB keeps memory use constant for packages of any size, and the stop flag is
    // looked at once per buffer.
    std::vector<std::uint8_t> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        // pread takes its own offset, so the hash starts at byte 0 wherever the descriptor's
        // position stands, and leaves that position alone.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    return crypto_generichash_final(&state, hash.data(), hash.size()) == 0;
}

// The older form signs the file itself: the whole file is mapped for the one call.
bool LegacyMatches(int fd, const MinisignSignature& signature, const MinisignPublicKey& key) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap rejects a length of 0, so an empty file is verified as an empty message without a
    // mapping.
    if (size == 0) {
        return crypto_sign_verify_detached(signature.signature.data(), nullptr, 0,
                                           key.key.data()) == 0;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    // The result is kept in a variable because the mapping must outlive the verification and still
    // be released on both outcomes.
    const bool good = crypto_sign_verify_detached(signature.signature.data(),
                                                  static_cast<const unsigned char*>(mapped), size,
                                                  key.key.data()) == 0;
    ::munmap(mapped, size);
    return good;
}

// The first key with this id, or null. The pointer refers into policy.keys, so it holds only while
// that vector is unchanged. A matching id merely selects the key; it proves nothing about who
// signed.
const MinisignPublicKey* FindKey(const SignaturePolicy& policy, const MinisignKeyId& keyId) {
    const auto found =
        std::find_if(policy.keys.begin(), policy.keys.end(),
                     [&](const MinisignPublicKey& key) { return key.keyId == keyId; });
    return found == policy.keys.end() ? nullptr : &*found;
}

}  // namespace

const char* SignatureStateName(SignatureState state) {
    switch (state) {
        case SignatureState::NotChecked:
            return "notChecked";
        case SignatureState::Unsigned:
            return "unsigned";
        case SignatureState::Unverified:
            return "unverified";
        case SignatureState::Good:
            return "good";
        case SignatureState::Missing:
            return "missing";
        case SignatureState::UnknownKey:
            return "unknownKey";
        case SignatureState::Bad:
            return "bad";
        case SignatureState::Damaged:
            return "damaged";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

std::string SignaturePathFor(const std::string& packagePath) {
    return packagePath + ".minisig";
}

bool SignatureMatches(int fd, const MinisignSignature& signature, const MinisignPublicKey& key,
                      const std::atomic<bool>* stop) {
    // sodium_init returns 1 when the library is already initialised, so repeated calls pass and
    // only a negative result is a failure.
    if (sodium_init() < 0) return false;
    bool good = false;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        good = HashFile(fd, hash, stop) &&
               crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data()) == 0;
    } else {
        good = LegacyMatches(fd, signature, key);
    }
    if (!good) return false;
    // The trusted comment is signed together with the signature it belongs to.
    std::vector<std::uint8_t> signedComment(signature.signature.begin(), signature.signature.end());
    // The message is the 64 raw signature bytes followed directly by the comment text, without
    // prefix or line ending: a 20-byte comment gives 84 bytes. Any other order or separator would
    // fail verification.
    signedComment.insert(signedComment.end(), signature.trustedComment.begin(),
                         signature.trustedComment.end());
    return crypto_sign_verify_detached(signature.globalSignature.data(), signedComment.data(),
                                       signedComment.size(), key.key.data()) == 0;
}

SignatureVerdict CheckPackageSignature(const std::string& packagePath,
                                       const SignaturePolicy& policy,
                                       const std::atomic<bool>* stop) {
    SignatureVerdict verdict;
    verdict.required = policy.required;
    verdict.signaturePath = SignaturePathFor(packagePath);

    // O_NONBLOCK keeps the open from hanging on a FIFO with that name; ReadSmallFile then turns it
    // away as not a regular file.
    const platform::UniqueFd sigFd(
        ::open(verdict.signaturePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!sigFd.Valid()) {
        // Only ENOENT counts as having no signature. Any other error, such as EACCES, gives
        // Damaged even when none is required, so an unreadable signature never passes as an
        // unsigned package.
        if (errno == ENOENT) {
            verdict.state = policy.required ? SignatureState::Missing : SignatureState::Unsigned;
            verdict.cause = "no signature " + verdict.signaturePath;
            return verdict;
        }
        verdict.state = SignatureState::Damaged;
        verdict.problem = std::strerror(errno);
        verdict.cause = verdict.signaturePath + ": " + verdict.problem;
        return verdict;
    }
    std::string why;
    const std::optional<std::string> text = ReadSmallFile(sigFd.Get(), kMinisignMaxFileBytes, why);
    // When reading failed, the parser is not called and `why` still holds the reason from
    // ReadSmallFile.
    const std::optional<MinisignSignature> signature =
        text ? ParseMinisignSignature(*text, why) : std::nullopt;
    if (!signature) {
        verdict.state = SignatureState::Damaged;
        verdict.problem = why;
        verdict.cause = verdict.signaturePath + ": " + why;
        return verdict;
    }
    verdict.keyId = MinisignKeyIdText(signature->keyId);
    const MinisignPublicKey* key = FindKey(policy, signature->keyId);
    if (key == nullptr) {
        // Returns before the package is opened: with no key to verify against, Unverified says
        // nothing about whether the contents match.
        verdict.state = policy.required ? SignatureState::UnknownKey : SignatureState::Unverified;
        verdict.cause = "signed by key " + verdict.keyId + ", which is not a trusted key";
        return verdict;
    }
    const platform::UniqueFd packageFd(
        ::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    const bool readable =
        packageFd.Valid() && ::fstat(packageFd.Get(), &info) == 0 && S_ISREG(info.st_mode);
    // A package that cannot be opened, is not a regular file or fails to verify ends in the same
    // refused state.
    if (!readable || !SignatureMatches(packageFd.Get(), *signature, *key, stop)) {
        verdict.state = SignatureState::Bad;
        verdict.cause = "the signature by key " + verdict.keyId + " does not match " + packagePath;
        return verdict;
    }
    verdict.state = SignatureState::Good;
    // Copied only now, after SignatureMatches has verified it, so a verdict in any other state
    // leaves this field empty.
    verdict.trustedComment = signature->trustedComment;
    verdict.cause = "good signature by trusted key " + verdict.keyId;
    return verdict;
}

}  // namespace sendora
