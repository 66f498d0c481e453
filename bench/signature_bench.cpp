// signature_bench: what checking a package's signature costs, beside two yardsticks measured in
// the same run, pairs alternating (never as a timed test):
//
//  1. the floor: libsodium hashing the same bytes already in memory and checking the two
//     signatures, nothing read from the file; goal: the program's check (reading the package
//     and both checks) at >= 0.90 of its speed;
//  2. the signer's own verifier, `minisign -V` on the same files (when it is installed); goal:
//     the program's check at >= 1.0 of its speed (it starts no process, but that is its job).
//
//   signature_bench [--size-mib N] [--runs N] [--smoke]
#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/series.h"
#include "sendora/signature/signature_check.h"

namespace {

// The encoded length that libsodium reports counts a closing NUL, so the buffer has room for it
// and the resize drops it: 64 bytes give 88 characters in a buffer of 89.
std::string Base64(const unsigned char* data, std::size_t size) {
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

using bench::Median;
using bench::Seconds;
using bench::Spread;

// The floor: the bytes in memory, hashed and both signatures checked.
bool FloorCheck(const std::vector<unsigned char>& bytes, const sendora::MinisignSignature& s,
                const sendora::MinisignPublicKey& key) {
    // The first signature covers this unkeyed BLAKE2b hash of the file rather than the file
    // itself, so its length must be the one used when signing in main.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes.data(), bytes.size(), nullptr, 0);
    // The global signature covers the first signature followed by the trusted comment, in that
    // order: 64 bytes and "bench" make 69.
    std::vector<unsigned char> signedComment(s.signature.begin(), s.signature.end());
    signedComment.insert(signedComment.end(), s.trustedComment.begin(), s.trustedComment.end());
    return crypto_sign_verify_detached(s.signature.data(), hash, sizeof hash, key.key.data()) ==
               0 &&
           crypto_sign_verify_detached(s.globalSignature.data(), signedComment.data(),
                                       signedComment.size(), key.key.data()) == 0;
}

// Runs the tool as a child process and returns true only on exit status 0. A tool that cannot be
// started ends as 127 and so reads as false, which lets main use the first call as a probe.
bool MinisignVerifies(const std::string& pub, const std::string& file, const std::string& sig) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The tool's output is discarded so it cannot mix with the printed results. If exec fails,
        // _exit leaves without flushing stdio buffers copied from the parent.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("minisign", "minisign", "-V", "-q", "-p", pub.c_str(), "-m", file.c_str(), "-x",
                 sig.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // The pid test must come first: after a failed fork, waitpid(-1) would wait for any child. A
    // child ended by a signal counts as a failure too.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t sizeMib = 64;
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--smoke") {
            sizeMib = 1;
            runs = 1;
        } else if (arg == "--size-mib" && i + 1 < argc) {
            sizeMib = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--runs" && i + 1 < argc) {
            // At least one counted run is kept, because Median and Spread need a non-empty series
            // and the mean divides by runs.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: signature_bench [--size-mib N] [--runs N] [--smoke]\n");
            return 64;
        }
    }
    // Must precede the other libsodium calls. A result of 1 means it was already initialised, so
    // only negative values are failures.
    if (sodium_init() < 0) return 1;

    // A package-sized file of random bytes, signed as minisign signs (hashed form).
    std::vector<unsigned char> bytes(sizeMib << 20);
    randombytes_buf(bytes.data(), bytes.size());
    sendora::MinisignPublicKey key;
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(key.key.data(), secret);
    randombytes_buf(key.keyId.data(), key.keyId.size());
    sendora::MinisignSignature signature;
    signature.keyId = key.keyId;
    // The same text has to stand after "trusted comment: " in the signature file below, since the
    // global signature covers it.
    signature.trustedComment = "bench";
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes.data(), bytes.size(), nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, hash, sizeof hash, secret);
    std::vector<unsigned char> signedComment(signature.signature.begin(),
                                             signature.signature.end());
    signedComment.insert(signedComment.end(), signature.trustedComment.begin(),
                         signature.trustedComment.end());
    crypto_sign_detached(signature.globalSignature.data(), nullptr, signedComment.data(),
                         signedComment.size(), secret);

    // mkdtemp fills in the X characters in place, so this has to be a writable array.
    char folderTemplate[] = "/tmp/signature-bench.XXXXXX";
    const char* made = ::mkdtemp(folderTemplate);
    if (made == nullptr) return 1;
    const std::filesystem::path folder = made;
    const std::string package = folder / "bench.vpk";
    const std::string pub = folder / "bench.pub";
    const std::string sig = package + ".minisig";
    // The temporary stream closes at the end of the statement, so the whole package is written out
    // before anything reads it.
    std::ofstream(package, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Minisign's key layout: two algorithm letters, the 8-byte key id and the 32-byte public key,
    // 42 bytes or 56 Base64 characters.
    std::vector<unsigned char> rawKey = {'E', 'd'};
    rawKey.insert(rawKey.end(), key.keyId.begin(), key.keyId.end());
    rawKey.insert(rawKey.end(), key.key.begin(), key.key.end());
    std::ofstream(pub) << "untrusted comment: bench\n"
                       << Base64(rawKey.data(), rawKey.size()) << "\n";
    // The capital D marks a signature over the hash, matching how it was made above. The key id
    // must equal the one in the public key file.
    std::vector<unsigned char> rawSig = {'E', 'D'};
    rawSig.insert(rawSig.end(), key.keyId.begin(), key.keyId.end());
    rawSig.insert(rawSig.end(), signature.signature.begin(), signature.signature.end());
    std::ofstream(sig) << "untrusted comment: bench\n"
                       << Base64(rawSig.data(), rawSig.size()) << "\ntrusted comment: bench\n"
                       << Base64(signature.globalSignature.data(), 64) << "\n";

    sendora::SignaturePolicy policy;
    policy.required = true;
    policy.keys.push_back(key);
    // Tried once before timing; when it fails, the minisign series stays empty and is neither
    // measured nor printed.
    const bool haveMinisign = MinisignVerifies(pub, package, sig);
    std::vector<double> toFloor;
    std::vector<double> toMinisign;
    double oursTotal = 0;
    bool allGood = true;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms the page cache and is not counted
        double ours = 0;
        double floor = 0;
        double minisign = 0;
        const auto checkOurs = [&] {
            ours = Seconds([&] {
                // With &= the check runs even after an earlier failure, where && would skip it and
                // time nothing.
                allGood &= sendora::CheckPackageSignature(package, policy).state ==
                           sendora::SignatureState::Good;
            });
        };
        const auto checkFloor = [&] {
            floor = Seconds([&] { allGood &= FloorCheck(bytes, signature, key); });
        };
        // The sides alternate, so neither always meets the busier moment.
        if (run % 2 == 0) {
            checkOurs();
            checkFloor();
        } else {
            checkFloor();
            checkOurs();
        }
        if (haveMinisign) {
            minisign = Seconds([&] { allGood &= MinisignVerifies(pub, package, sig); });
        }
        if (run == 0) continue;
        oursTotal += ours;
        // Yardstick time over program time, so higher is better for the program: 90 ms against 100
        // ms gives 0.90, just meeting the goal.
        toFloor.push_back(floor / ours);
        if (haveMinisign) toMinisign.push_back(minisign / ours);
    }
    // Comes before the failure return so the folder goes either way.
    std::filesystem::remove_all(folder);
    if (!allGood) {
        std::fprintf(stderr, "signature_bench: a check failed\n");
        return 1;
    }
    std::printf("Signature check of a %zu MiB package, %d runs (median (min..max) of ratios)\n",
                sizeMib, runs);
    // These figures are means over the counted runs, unlike the medians below: 9 runs of 64 MiB in
    // 0.9 s print 100.0 ms and 640 MiB/s.
    std::printf("  the program's check: %.1f ms a run, %.0f MiB/s\n", oursTotal / runs * 1000,
                static_cast<double>(sizeMib) * runs / oursTotal);
    std::printf("  floor (in memory) / program  %s   goal >= 0.90\n", Spread(toFloor).c_str());
    if (haveMinisign) {
        std::printf("  minisign -V / program        %s   goal >= 1.00\n",
                    Spread(toMinisign).c_str());
    } else {
        std::printf("  minisign -V: not installed (scripts/setup.sh installs it)\n");
    }
    return 0;
}
