#include "sendora/job/transfer_package.h"

#include "platform/debug_trace.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/early_unpack.h"
#include "sendora/package/file_names.h"
#include "sendora/package/package_members.h"
#include "sendora/package/package_unzipper.h"
#include "sendora/package/temp_folder.h"
#include "sendora/resources/string_table.h"
#include "sendora/signature/signature_policy.h"
#include "sendora/transfer/printer_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace sendora {

namespace {

bool PackageExists(const std::string& path) {
    return !path.empty() && PathExists(path);
}

std::string PackageCause(const std::string& path, const std::string& cause) {
    return FormatText(LoadString(ids::kPackageCause), {path, cause});
}

// Why the package cannot be looked at, as the system says it; "" when it can.
std::string PackageAccessProblem(const std::string& path) {
    struct stat info {};
    if (path.empty()) return std::strerror(ENOENT);
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

// The unpacker's status as the console tells it, in the current language.
std::string UnzipCauseText(UnzipStatus status) {
    switch (status) {
        case UnzipStatus::Ok:
            break;
        case UnzipStatus::NoDestination:
            return FormatText(LoadString(ids::kNoTempFolder), {GetTempFolderBase()});
        case UnzipStatus::OpenFailed:
            return LoadString(ids::kUnzipOpenFailed);
        case UnzipStatus::NotAnArchive:
            return LoadString(ids::kUnzipNotAnArchive);
        case UnzipStatus::UnsafeEntry:
            return LoadString(ids::kUnzipUnsafeEntry);
        case UnzipStatus::Encrypted:
            return LoadString(ids::kUnzipEncrypted);
        case UnzipStatus::TooLarge:
            return LoadString(ids::kUnzipTooLarge);
        case UnzipStatus::CorruptEntry:
            return LoadString(ids::kUnzipCorruptEntry);
        case UnzipStatus::WriteFailed:
            return LoadString(ids::kUnzipWriteFailed);
        case UnzipStatus::NoSpace:
            return LoadString(ids::kUnzipNoSpace);
        case UnzipStatus::Stopped:
            return LoadString(ids::kUnzipStopped);
    }
    return UnzipStatusText(status);
}

// The unpacker's cause, with the system's word where the package could not be opened.
std::string UnpackCause(const std::string& path, UnzipStatus status) {
    std::string cause = UnzipCauseText(status);
    if (status == UnzipStatus::OpenFailed) {
        if (const std::string problem = PackageAccessProblem(path); !problem.empty()) {
            cause += " (" + problem + ")";
        }
    }
    return cause;
}

JobResult NotFound(PackageJobState& state, const std::string& path) {
    state.m_strCause = PackageCause(path, PackageAccessProblem(path));
    return JOB_PACKAGE_NOT_FOUND;
}

unsigned RefusalReason(SignatureState state) {
    switch (state) {
        case SignatureState::Missing:
            return ids::kSignatureMissing;
        case SignatureState::UnknownKey:
            return ids::kSignatureUnknownKey;
        case SignatureState::Bad:
            return ids::kSignatureBad;
        default:
            return ids::kSignatureDamaged;
    }
}

// The console's line for a signature that was not checked or that refuses the package.
std::string SignatureLine(const SignatureVerdict& verdict, const std::string& packagePath) {
    const std::string name = GetFileNamePart(packagePath);
    switch (verdict.state) {
        case SignatureState::Unverified:
            return FormatText(LoadString(ids::kSignatureNotChecked), {name, verdict.keyId});
        case SignatureState::Missing:
            return FormatText(LoadString(ids::kRefusedUnsigned), {name, verdict.signaturePath});
        case SignatureState::UnknownKey:
            return FormatText(LoadString(ids::kRefusedUnknownKey), {name, verdict.keyId});
        case SignatureState::Bad:
            return FormatText(LoadString(ids::kRefusedBadSignature), {name, verdict.keyId});
        case SignatureState::Damaged:
            return FormatText(LoadString(ids::kRefusedDamaged),
                              {name, verdict.signaturePath, verdict.problem});
        default:
            return {};
    }
}

// The signature check of the package, before anything of it is unpacked. False (the refusal
// told) when the package may not be sent. `early`: the unpacking ahead, whose check serves
// when the package has not changed since.
bool SignatureAllows(PackageJobState& state, const std::string& packagePath, UserInterface& ui,
                     EarlyUnpack* early) {
    std::optional<SignatureVerdict> checkedAhead;
    if (early != nullptr) checkedAhead = early->TakeSignatureVerdict(packagePath);
    state.m_signature = checkedAhead ? std::move(*checkedAhead)
                                     : CheckPackageSignature(packagePath, LoadSignaturePolicy());
    const SignatureVerdict& verdict = state.m_signature;
    platform::DebugTrace("signature of %s: %s (%s)", packagePath.c_str(),
                         SignatureStateName(verdict.state), verdict.cause.c_str());
    if (const std::string line = SignatureLine(verdict, packagePath); !line.empty()) {
        ui.ShowCause(line);
    }
    if (verdict.Accepted()) return true;
    ui.ShowMessage(
        FormatText(LoadString(ids::kSignatureRefused),
                   {GetFileNamePart(packagePath), LoadString(RefusalReason(verdict.state))}),
        MsgIcon::Error, MsgButtons::Ok);
    return false;
}

// Whether the package is still the file whose signature was checked, now that it is unpacked.
bool StillChecked(const PackageJobState& state, const std::optional<PackageIdentity>& checked,
                  const std::string& packagePath, UserInterface& ui) {
    if (state.m_signature.state != SignatureState::Good) return true;
    if (checked.has_value() && IdentifyPackage(packagePath) == checked) return true;
    ui.ShowCause(FormatText(LoadString(ids::kRefusedChanged), {GetFileNamePart(packagePath)}));
    return false;
}

// A package without a printer file at its top level ends with the message of no printer;
// the console says what the package held instead (printer files in a folder, most often).
void TellNothingUsable(const std::string& packagePath, UserInterface& ui) {
    std::size_t unused = 0;
    std::string first;
    for (const PackageMember& member : ListPackageMembers(packagePath, false).members) {
        if (member.use == MemberUse::Folder) continue;
        if (unused++ == 0) first = member.name + ": " + member.reason;
    }
    if (unused == 0) return;
    ui.ShowCause(FormatText(LoadString(ids::kMembersNotUsed), {first, std::to_string(unused)}));
}

}  // namespace

JobResult TransferPackage(PrinterConnection& connection, UserInterface& ui, PackageJobState& state,
                          const std::string& packagePath, bool confirm, JobReport* report,
                          EarlyUnpack* early) {
    return WithUnpackedPackage(
        state, packagePath, ui, confirm,
        [&](const std::vector<std::string>& files) {
            if (files.empty()) TellNothingUsable(packagePath, ui);
            return SendToPrinters(connection, ui, state, files, report);
        },
        early);
}

JobResult WithUnpackedPackage(PackageJobState& state, const std::string& packagePath,
                              UserInterface& ui, bool confirm, const UnpackedFilesUse& use,
                              EarlyUnpack* early) {
    state.m_strPackagePath = packagePath;
    state.m_strCause.clear();
    if (!PackageExists(packagePath)) return NotFound(state, packagePath);
    if (!HasExtension(packagePath, "vpk")) return JOB_NOT_A_PACKAGE;

    // Checked before the question, so nobody is asked about a package that will be refused.
    const std::optional<PackageIdentity> checked = IdentifyPackage(packagePath);
    if (!SignatureAllows(state, packagePath, ui, early)) return JOB_SIGNATURE_REFUSED;

    if (confirm) {
        const std::string question =
            FormatText(LoadString(ids::kConfirmTransfer), {GetFileNamePart(packagePath)});
        if (ui.ShowMessage(question, MsgIcon::Information, MsgButtons::YesNo) != MsgAnswer::Yes) {
            return JOB_DECLINED;
        }
    }

    // Unpacked already while start-up ran: the same file, so the same folder contents.
    if (early != nullptr) {
        if (std::optional<UnpackedPackage> unpacked = early->Take(packagePath)) {
            // Held and removed however the job ends.
            const TempFolder temp(std::move(unpacked->folder));
            if (!StillChecked(state, checked, packagePath, ui)) return JOB_SIGNATURE_REFUSED;
            return use(unpacked->files);
        }
    }

    const TempFolder temp = CreateTempFolder();
    // Without a folder of our own there is nowhere safe to unpack to.
    if (temp.Empty()) {
        state.m_strCause = PackageCause(
            packagePath, FormatText(LoadString(ids::kNoTempFolder), {GetTempFolderBase()}));
        return JOB_UNPACK_FAILED;
    }

    // The package may have gone while the question was open.
    if (!PackageExists(packagePath)) return NotFound(state, packagePath);

    PackageUnzipper unzipper;
    std::vector<std::string> files;
    if (!unzipper.UnzipPackage(packagePath, files, temp.Path())) {
        const char* cause = UnzipStatusText(unzipper.LastStatus());
        platform::DebugTrace("cannot unpack %s into %s: %s", packagePath.c_str(),
                             temp.Path().c_str(), cause);
        // The message says only that the package cannot be unpacked: the console names the
        // cause, and a full disk, which is no fault of the package, names the folder.
        state.m_strCause =
            unzipper.LastStatus() == UnzipStatus::NoSpace
                ? FormatText(LoadString(ids::kCannotUnpackInto),
                             {temp.Path(), UnzipCauseText(UnzipStatus::NoSpace)})
                : PackageCause(packagePath, UnpackCause(packagePath, unzipper.LastStatus()));
        return JOB_UNPACK_FAILED;
    }
    if (!StillChecked(state, checked, packagePath, ui)) return JOB_SIGNATURE_REFUSED;
    return use(files);
}

}  // namespace sendora
