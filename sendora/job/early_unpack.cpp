#include "sendora/job/early_unpack.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "sendora/package/package_unzipper.h"
#include "sendora/package/temp_folder.h"
#include "sendora/signature/signature_policy.h"

namespace sendora {

std::optional<PackageIdentity> IdentifyPackage(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    PackageIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    identity.modifiedNs =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    identity.changedNs =
        static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return identity;
}

EarlyUnpack::EarlyUnpack(std::string packagePath) : m_packagePath(std::move(packagePath)) {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: the job checks and unpacks in its usual place.
        m_checked.set_value({});
    }
}

EarlyUnpack::~EarlyUnpack() {
    // Must come before Wait, or the destructor would sit through the whole unpacking.
    m_stop = true;
    Wait();
    if (!m_taken) Discard();
}

void EarlyUnpack::Run() {
    const std::optional<PackageIdentity> before = IdentifyPackage(m_packagePath);
    if (!before) {
        m_checked.set_value({});
        return;
    }
    // The check comes first: a package the job will refuse for its signature is not unpacked
    // at all, and the job takes this verdict instead of reading the package once more.
    CheckedSignature checked;
    checked.verdict = CheckPackageSignature(m_packagePath, LoadSignaturePolicy(), &m_stop);
    // A verdict cut short by the stop serves nobody.
    if (!m_stop && IdentifyPackage(m_packagePath) == before) checked.identity = before;
    const bool accepted = checked.verdict.Accepted();
    m_checked.set_value(std::move(checked));
    if (!accepted) return;
    m_folder = CreateTempFolder();
    if (m_folder.Empty()) return;
    PackageUnzipper unzipper;
    unzipper.SetStopFlag(&m_stop);
    m_unpacked = unzipper.UnzipPackage(m_packagePath, m_files, m_folder.Path());
    // A package rewritten while it was read may have given a mix of both versions.
    if (IdentifyPackage(m_packagePath) == before) m_identity = before;
}

void EarlyUnpack::Discard() {
    m_folder.Remove();
    m_files.clear();
    m_unpacked = false;
}

void EarlyUnpack::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

std::optional<SignatureVerdict> EarlyUnpack::TakeSignatureVerdict(const std::string& packagePath) {
    if (!m_checkedResult.valid()) return std::nullopt;
    CheckedSignature checked = m_checkedResult.get();
    if (!checked.identity || packagePath != m_packagePath ||
        IdentifyPackage(packagePath) != checked.identity) {
        return std::nullopt;
    }
    return std::move(checked.verdict);
}

std::optional<UnpackedPackage> EarlyUnpack::Take(const std::string& packagePath) {
    Wait();
    if (m_taken) return std::nullopt;
    // has_value() matters: two empty optionals compare equal, so a file that has vanished would
    // otherwise match an identity that was never set.
    const bool usable = m_unpacked && m_identity.has_value() && packagePath == m_packagePath &&
                        IdentifyPackage(packagePath) == m_identity;
    if (!usable) {
        Discard();
        return std::nullopt;
    }
    // From here on the folder is the caller's, and the destructor leaves it alone.
    m_taken = true;
    return UnpackedPackage{std::move(m_folder), std::move(m_files)};
}

}  // namespace sendora
