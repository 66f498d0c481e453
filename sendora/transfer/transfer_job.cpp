#include "sendora/transfer/transfer_job.h"

#include <utility>

namespace sendora {

TransferJob g_transferJob;

void TransferJob::Reset(const std::vector<std::string>* files, std::uint64_t total, WorkerBody body,
                        UserInterface* userInterface) {
    {
        std::lock_guard lock(m_mutex);
        m_currentFileName.clear();
        m_shownFileText.clear();
    }
    m_fileNameChanged = true;
    m_shownCancel = -1;
    m_shownPercent = -1;
    cancelRequested = false;
    lastPercent = 0;
    progressView = nullptr;
    doneBytes = 0;
    currentFileBytes = 0;
    totalBytes = total;
    workerBody = body;
    fileList = files;
    ui = userInterface;
    workerResult = 0;
}

void TransferJob::SetCurrentFileName(std::string name) {
    std::lock_guard lock(m_mutex);
    m_currentFileName = std::move(name);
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

}  // namespace sendora
