// Checking a package against its detached signature, and the policy that decides whether a
// package may be sent at all: a package is refused before anything of it is unpacked.
//
// The signature lies beside the package as PACKAGE.minisig. The policy:
//   - nothing requires a signature (no trusted key installed, RequireSignature not set): a
//     package without one is sent as before; one that has a signature must still carry a
//     well-formed one, and a signature that does not match the package refuses it;
//   - otherwise (a key file installed, even one that does not count, or RequireSignature
//     set): only a package with a good signature by a trusted key is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sendora/signature/minisign_text.h"

namespace sendora {

struct SignaturePolicy {
    std::vector<MinisignPublicKey> keys;  // the trusted keys
    bool required = false;
};

enum class SignatureState {
    NotChecked,  // the job ended before the check (no package, not a package)
    Unsigned,    // no signature, none required: accepted
    Unverified,  // a well-formed signature by a key that is not known, none required: accepted
    Good,        // a good signature by a trusted key: accepted
    Missing,     // no signature where one is required
    UnknownKey,  // signed by a key that is not trusted, where a trusted one is required
    Bad,         // the signature does not match the package (changed after signing)
    Damaged,     // the signature file cannot be read or is malformed
};

// "notChecked", "unsigned", "unverified", "good", "missing", "unknownKey", "bad", "damaged": for
// JSON.
const char* SignatureStateName(SignatureState state);

struct SignatureVerdict {
    SignatureState state = SignatureState::NotChecked;
    bool required = false;
    std::string signaturePath;   // PACKAGE.minisig
    std::string keyId;           // the signing key's id, when a signature was read
    std::string trustedComment;  // a Good signature's trusted comment
    std::string cause;           // for a person: what was found (English, one line)
    std::string problem;         // what is wrong with a damaged signature file (English)

    bool Accepted() const {
        return state == SignatureState::Unsigned || state == SignatureState::Unverified ||
               state == SignatureState::Good;
    }
};

// The signature file that belongs to `packagePath`.
std::string SignaturePathFor(const std::string& packagePath);

// Checks the package at `packagePath` against its signature file under `policy`. While `stop`
// (null: never) is raised, reading the package ends early and the verdict is Bad: nobody is
// going to use it then.
SignatureVerdict CheckPackageSignature(const std::string& packagePath,
                                       const SignaturePolicy& policy,
                                       const std::atomic<bool>* stop = nullptr);

// Whether `signature` signs the bytes of the open file `fd` (read from its start) and its own
// trusted comment, with `key`. The key ids are not compared here. False when `stop` is raised
// while the file is read.
bool SignatureMatches(int fd, const MinisignSignature& signature, const MinisignPublicKey& key,
                      const std::atomic<bool>* stop = nullptr);

}  // namespace sendora
