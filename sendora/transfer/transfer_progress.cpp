/*
 * Turns the driver's percentage for one file into an overall percentage, file text and Cancel
 * state on the progress view, and answers 1 to go on or 0 to stop. A ProgressCallbackScope must be
 * alive on the calling thread, since the one-argument callback finds its job through it. Repeated
 * calls with unchanged inputs return before touching the view.
 */
#include "sendora/transfer/transfer_progress.h"

#include "platform/utf8.h"
#include "sendora/common/format_text.h"
#include "sendora/package/file_names.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/transfer_job.h"

namespace sendora {

namespace {

// The driver's callback carries no context, so each sending thread keeps the job it reports
// to here, one per thread.
thread_local TransferJob* t_callbackJob = nullptr;

}  // namespace

// Needs a non-zero totalBytes; both divisions round down. Half of a 1000-byte file after 3000 of
// 8000 bytes gives (500 + 3000) * 100 / 8000 = 43.
std::uint64_t OverallPercent(std::uint32_t percent, std::uint32_t currentFileBytes,
                             std::uint64_t doneBytes, std::uint64_t totalBytes) {
    // percent <= 100 and both byte counts fit 33 bits, so every product fits 64 bits.
    const std::uint64_t partOfFile = std::uint64_t{percent} * currentFileBytes / 100;
    return (partOfFile + doneBytes) * 100 / totalBytes;
}

std::string MakeDisplayName(std::string_view fileName) {
    const std::size_t first = fileName.find_first_not_of('~');
    std::string_view name =
        first == std::string_view::npos ? std::string_view{} : fileName.substr(first);
    std::string shown(platform::Utf8PrefixOfChars(name, kDisplayNameMaxChars));
    // The dots come on top of kDisplayNameMaxChars, and the limit counts the name before decoding.
    if (shown.size() < name.size()) shown += "...";
    return DecodeMemberName(shown);
}

std::string GetFileBaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    // The folder goes first, so a dot in a folder name is not taken for the extension:
    // "a.b/label.v2.vx3" gives "label.v2".
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

// Keeps the job set before, so nested scopes on one thread restore it in turn.
ProgressCallbackScope::ProgressCallbackScope(TransferJob& job) : m_previous(t_callbackJob) {
    t_callbackJob = &job;
}

ProgressCallbackScope::~ProgressCallbackScope() {
    t_callbackJob = m_previous;
}

std::int32_t OnTransferProgress(std::uint32_t percent) {
    TransferJob* job = t_callbackJob;
    return job != nullptr ? OnTransferProgress(*job, percent) : 0;
}

std::int32_t OnTransferProgress(TransferJob& job, std::uint32_t percent) {
    if (job.IsQuietRepeat(percent)) return job.cancelRequested.load() ? 0 : 1;
    // The early returns below, and a call that reaches 100, must leave no remembered inputs to
    // match.
    job.ForgetQuietCall();
    ProgressView* view = job.progressView.load();
    const std::uint64_t total = job.totalBytes.load();
    if (view == nullptr || total == 0 || percent > 100) return 0;
    if (view->IsProcessingShown()) return 1;

    const bool cancelAllowed = job.cancelAllowed.load();
    if (job.ReplaceShownCancel(cancelAllowed)) view->SetCancelEnabled(cancelAllowed);

    if (job.TakeFileNameChanged()) {
        std::string text =
            FormatText(LoadString(ids::kTransferring), {MakeDisplayName(job.CurrentFileName())});
        if (job.ReplaceShownFileText(text)) view->SetFileText(text);
    }

    const std::uint32_t fileBytes = job.currentFileBytes.load();
    const std::uint64_t doneBytes = job.doneBytes.load();
    const std::uint64_t overall = OverallPercent(percent, fileBytes, doneBytes, total);
    if (overall <= 100) {
        const auto shown = static_cast<std::uint32_t>(overall);
        job.lastPercent = shown;
        if (job.ReplaceShownPercent(shown)) view->SetPercent(shown);
    }
    // Above 100 the percentage is not shown, but the view still changes to processing; later calls
    // then return 1 early.
    if (overall >= 100) {
        view->ShowProcessing();
    } else {
        job.RememberQuietCall({percent, view, total, doneBytes, fileBytes});
    }

    return job.cancelRequested.load() ? 0 : 1;
}

}  // namespace sendora
