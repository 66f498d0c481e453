/*
 * Remembers what a run last showed, so the progress callback can skip view calls that would change
 * nothing. The Replace methods store a value and tell whether it differs from the one before.
 * IsQuietRepeat tests a call against the inputs RememberQuietCall stored.
 */
#include "sendora/transfer/transfer_job.h"

#include <utility>

#include "sendora/transfer/printer_connection.h"

namespace sendora {

TransferJob::TransferJob(PrinterConnection& connection_, const std::vector<SendFile>& files,
                         std::uint64_t total, UserInterface& ui_)
    : connection(connection_),
      fileList(files),
      ui(ui_),
      totalBytes(total),
      cancelAllowed(connection_.m_cancelAllowed) {}

void TransferJob::SetCurrentFileName(std::string name) {
    std::lock_guard lock(m_mutex);
    m_currentFileName = std::move(name);
    // Set after the name, so a callback that takes the flag and then reads the name gets this one
    // or a later one.
    m_fileNameChanged = true;
}

std::string TransferJob::CurrentFileName() const {
    std::lock_guard lock(m_mutex);
    return m_currentFileName;
}

bool TransferJob::ReplaceShownFileText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (text == m_shownFileText) return false;
    m_shownFileText = text;
    return true;
}

bool TransferJob::ReplaceShownCancel(bool enabled) {
    return m_shownCancel.exchange(enabled ? 1 : 0) != (enabled ? 1 : 0);
}

bool TransferJob::ReplaceShownPercent(std::uint32_t percent) {
    return m_shownPercent.exchange(percent) != static_cast<std::int64_t>(percent);
}

// After ForgetQuietCall the stored percent is -1, which no unsigned percent equals, so the answer
// is false. The name flag is only looked at here, not taken.
bool TransferJob::IsQuietRepeat(std::uint32_t percent) const {
    constexpr auto relaxed = std::memory_order_relaxed;
    return m_quietPercent.load(relaxed) == static_cast<std::int64_t>(percent) &&
           m_quietView.load(relaxed) == progressView.load(relaxed) &&
           m_quietDoneBytes.load(relaxed) == doneBytes.load(relaxed) &&
           m_quietTotalBytes.load(relaxed) == totalBytes.load(relaxed) &&
           m_quietFileBytes.load(relaxed) == currentFileBytes.load(relaxed) &&
           !m_fileNameChanged.load(relaxed) &&
           m_shownCancel.load(relaxed) == (cancelAllowed.load(relaxed) ? 1 : 0);
}

// Takes the values the call worked with instead of loading the atomics again: should doneBytes
// have moved meanwhile, the next comparison fails.
void TransferJob::RememberQuietCall(const CallInputs& inputs) {
    constexpr auto relaxed = std::memory_order_relaxed;
    m_quietView.store(inputs.view, relaxed);
    m_quietDoneBytes.store(inputs.doneBytes, relaxed);
    m_quietTotalBytes.store(inputs.totalBytes, relaxed);
    m_quietFileBytes.store(inputs.fileBytes, relaxed);
    m_quietPercent.store(inputs.percent, relaxed);
}

}  // namespace sendora
