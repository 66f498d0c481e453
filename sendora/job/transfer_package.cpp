#include "sendora/job/transfer_package.h"

#include "platform/debug_trace.h"
#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/job/early_unpack.h"
#include "sendora/package/file_names.h"
#include "sendora/package/package_unzipper.h"
#include "sendora/package/temp_folder.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/printer_connection.h"

#include <optional>
#include <utility>

namespace sendora {

namespace {

// Removes the temporary folder however the job ends.
class TempFolderGuard {
  public:
    explicit TempFolderGuard(std::string folder) : m_folder(std::move(folder)) {}
    ~TempFolderGuard() { RemoveTempFolder(m_folder); }
    TempFolderGuard(const TempFolderGuard&) = delete;
    TempFolderGuard& operator=(const TempFolderGuard&) = delete;

    const std::string& Folder() const { return m_folder; }

  private:
    std::string m_folder;
};

bool PackageExists(const std::string& path) {
    return !path.empty() && PathExists(path);
}

}  // namespace

JobResult TransferPackage(PrinterConnection& connection, UserInterface& ui, PackageJobState& state,
                          const std::string& packagePath, bool confirm, JobReport* report,
                          EarlyUnpack* early) {
    return WithUnpackedPackage(
        state, packagePath, ui, confirm,
        [&](const std::vector<std::string>& files) {
            return SendToPrinters(connection, ui, state, files, report);
        },
        early);
}

JobResult WithUnpackedPackage(PackageJobState& state, const std::string& packagePath,
                              UserInterface& ui, bool confirm, const UnpackedFilesUse& use,
                              EarlyUnpack* early) {
    state.m_strPackagePath = packagePath;
    if (!PackageExists(packagePath)) return JOB_PACKAGE_NOT_FOUND;
    if (!HasExtension(packagePath, "vpk")) return JOB_NOT_A_PACKAGE;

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
            const TempFolderGuard temp(std::move(unpacked->folder));
            return use(unpacked->files);
        }
    }

    const TempFolderGuard temp(CreateTempFolder());
    // Without a folder of our own there is nowhere safe to unpack to.
    if (temp.Folder().empty()) return JOB_UNPACK_FAILED;

    // The package may have gone while the question was open.
    if (!PackageExists(packagePath)) return JOB_PACKAGE_NOT_FOUND;

    PackageUnzipper unzipper;
    std::vector<std::string> files;
    if (!unzipper.UnzipPackage(packagePath, files, temp.Folder())) {
        const char* cause = UnzipStatusText(unzipper.LastStatus());
        platform::DebugTrace("cannot unpack %s into %s: %s", packagePath.c_str(),
                             temp.Folder().c_str(), cause);
        // The message says only that the package cannot be unpacked; a full disk is no fault
        // of the package, so the console names it.
        if (unzipper.LastStatus() == UnzipStatus::NoSpace) {
            ui.ShowCause("cannot unpack into " + temp.Folder() + ": " + cause);
        }
        return JOB_UNPACK_FAILED;
    }
    return use(files);
}

}  // namespace sendora
