// The record one transfer run shares between the user-interface thread, the worker thread and
// the progress callback. The driver's progress callback is a plain function without a context
// argument, so the record is process-wide; only one run exists at a time (the driver lock and
// the modal progress see to that).
//
// Every field is an atomic or guarded by the record's own mutex, so a value may be read from
// either thread at any time; a value seen one callback late is harmless.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sendora/common/user_interface.h"

namespace sendora {

class TransferJob {
  public:
    using WorkerBody = int (*)(const std::vector<std::string>& fileList);

    // The printer files of this run, in sending order (the caller's list, borrowed).
    std::atomic<const std::vector<std::string>*> fileList{nullptr};
    // The worker body; TransferWorker for every run.
    std::atomic<WorkerBody> workerBody{nullptr};
    // Sum of the data lengths of all files of the run. 64 bits, so that several large files
    // cannot wrap the total and end the bar early.
    std::atomic<std::uint64_t> totalBytes{0};
    // Sum of the data lengths of the files sent completely so far.
    std::atomic<std::uint64_t> doneBytes{0};
    // Data length of the file being sent.
    std::atomic<std::uint32_t> currentFileBytes{0};
    // Last overall percentage shown.
    std::atomic<std::uint32_t> lastPercent{0};
    // Set by the progress dialog's Cancel, read by the callback.
    std::atomic<bool> cancelRequested{false};
    // Whether the callback enables Cancel; set per file, true at program start.
    std::atomic<bool> cancelAllowed{true};
    // The open progress view, null when none.
    std::atomic<ProgressView*> progressView{nullptr};
    // Where the worker shows its messages (handed over to the user-interface thread there).
    std::atomic<UserInterface*> ui{nullptr};
    // What the worker body returned: 0 when every file was sent.
    std::atomic<int> workerResult{0};

    // Clears everything a run sets up; cancelAllowed keeps its value, as it always has.
    void Reset(const std::vector<std::string>* files, std::uint64_t total, WorkerBody body,
               UserInterface* userInterface);

    // File name of the file being sent, without folder and extension.
    void SetCurrentFileName(std::string name);
    std::string CurrentFileName() const;

    // The callback's record of what it last handed to the view, so the view hears only of
    // changes (a large file makes the driver call back for every 512-byte chunk).
    // True once after the file name changed (or after Reset).
    bool TakeFileNameChanged() { return m_fileNameChanged.exchange(false); }
    // Stores `text` as shown; false when it equals the text already shown.
    bool ReplaceShownFileText(const std::string& text);
    // Stores the Cancel state as shown; false when it is the state already shown.
    bool ReplaceShownCancel(bool enabled);
    // Stores the percentage as shown; false when it is the one already shown.
    bool ReplaceShownPercent(std::uint32_t percent);

  private:
    mutable std::mutex m_mutex;
    std::string m_currentFileName;
    std::string m_shownFileText;
    std::atomic<bool> m_fileNameChanged{true};
    std::atomic<int> m_shownCancel{-1};
    std::atomic<std::int64_t> m_shownPercent{-1};
};

extern TransferJob g_transferJob;

}  // namespace sendora
