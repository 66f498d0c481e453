/*
 * Holds what the worker thread and the progress callback of one run tell each other. Strings pass
 * under the mutex and numbers as atomics. The Replace methods store the new value and compare it
 * with the old in one step.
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
    // Raised after the name is stored, so a callback that sees the flag reads the new name.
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
    // The initial -1 differs from every percentage, so an opening 0 still reaches the view.
    return m_shownPercent.exchange(percent) != static_cast<std::int64_t>(percent);
}

}  // namespace sendora
