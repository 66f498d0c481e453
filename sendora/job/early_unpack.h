// The package of an unattended run, unpacked on a thread of its own while start-up connects
// to the printers and lists them, so the two waits overlap.
//
// Nothing here is shown, reported or decided. The job takes the result at the point where it
// would unpack (after its own checks of the path), and only a successful unpacking of the very
// file the path names then; anything else (a failure, a package changed or replaced meanwhile)
// is thrown away and the job unpacks in its usual order, so every message, result and exit
// status is what the unpacking at that point gives. Whatever is not taken is removed with the
// object, which first waits for the thread.
#pragma once

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sendora/package/temp_folder.h"
#include "sendora/signature/signature_check.h"

namespace sendora {

// What a package file is on disk: it is the same file with the same contents while all of
// these stay the same (a rewrite changes the change time, a replacement the inode).
struct PackageIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;

    bool operator==(const PackageIdentity&) const = default;
};

// The identity of the file `path` names now (following links, as the unpacker opens it);
// nothing when it cannot be looked at.
std::optional<PackageIdentity> IdentifyPackage(const std::string& path);

// A successful unpacking handed over: the folder (now the taker's, held and removed with it)
// and its printer files as PackageUnzipper::UnzipPackage lists them.
struct UnpackedPackage {
    TempFolder folder;
    std::vector<std::string> files;
};

class EarlyUnpack {
  public:
    // Starts unpacking `packagePath` into a new temporary folder. When no thread can be
    // started nothing is unpacked, and Take gives nothing.
    explicit EarlyUnpack(std::string packagePath);
    // Stops the unpacking unless it was taken or asked for (nobody will use it, and a
    // signal's end of the run must not wait for a large package), waits for the thread and
    // removes the folder unless it was taken.
    ~EarlyUnpack();
    EarlyUnpack(const EarlyUnpack&) = delete;
    EarlyUnpack& operator=(const EarlyUnpack&) = delete;

    // Waits until the unpacking has ended.
    void Wait();

    // Waits for the signature check that comes first on the thread (not for the unpacking).
    // Gives its verdict when `packagePath` still names the file that was checked, unchanged;
    // otherwise nothing, and the caller checks it itself. A package it refuses is not
    // unpacked. Once only: a later call gives nothing.
    std::optional<SignatureVerdict> TakeSignatureVerdict(const std::string& packagePath);

    // Waits for the unpacking. Gives the result when it succeeded and `packagePath` still
    // names the file that was unpacked, unchanged; otherwise removes what was unpacked and
    // gives nothing. Once only: a later call gives nothing.
    std::optional<UnpackedPackage> Take(const std::string& packagePath);

  private:
    void Run();
    void Discard();

    const std::string m_packagePath;
    // Written by the thread, read after join.
    TempFolder m_folder;
    std::vector<std::string> m_files;
    bool m_unpacked = false;
    std::optional<PackageIdentity> m_identity;
    // The signature check's verdict and the file it was made for (nothing when the file
    // changed during the check), handed over once the check is done.
    struct CheckedSignature {
        std::optional<PackageIdentity> identity;
        SignatureVerdict verdict;
    };
    std::promise<CheckedSignature> m_checked;
    std::future<CheckedSignature> m_checkedResult = m_checked.get_future();
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    bool m_taken = false;
};

}  // namespace sendora
