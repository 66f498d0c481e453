// The record of one transfer run, shared by the user-interface thread, the worker thread and
// the progress callback. A run makes its own (RunTransferWithProgress) and passes it on; runs
// on different connections never share one.
//
// Every field is an atomic or guarded by the record's own mutex, so a value may be read from
// either thread at any time; a value seen one callback late is harmless.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"
#include "sendora/transfer/send_file.h"

namespace sendora {

class PrinterConnection;

// Told of each file of a run that went out whole, on the worker thread, once the worker is
// done with it (its data and any descriptor the worker opened itself are let go).
class FileSentListener {
  public:
    virtual void FileSent(std::size_t index) = 0;

  protected:
    ~FileSentListener() = default;
};

class TransferJob {
  public:
    // `files` in sending order, `totalBytes` their data lengths' sum. The connection, the
    // list and the user interface are borrowed for the run and must outlive the record.
    TransferJob(PrinterConnection& connection, const std::vector<SendFile>& files,
                std::uint64_t totalBytes, UserInterface& ui);
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // The printer this run sends to.
    PrinterConnection& connection;
    // The printer files of this run, in sending order.
    const std::vector<SendFile>& fileList;
    // Where the worker shows its messages (handed over to the user-interface thread there).
    UserInterface& ui;

    // Sum of the data lengths of all files of the run. 64 bits, so that several large files
    // cannot wrap the total and end the bar early.
    std::atomic<std::uint64_t> totalBytes{0};
    // Sum of the data lengths of the files sent completely so far.
    std::atomic<std::uint64_t> doneBytes{0};
    // Number of files of the list sent completely so far.
    std::atomic<std::size_t> filesSent{0};
    // Number of files of the list the worker has come to (sent, being sent, or refused).
    std::atomic<std::size_t> filesBegun{0};
    // Data length of the file being sent.
    std::atomic<std::uint32_t> currentFileBytes{0};
    // Last overall percentage shown.
    std::atomic<std::uint32_t> lastPercent{0};
    // Set by the progress view's Cancel (or a signal), read by the callback.
    std::atomic<bool> cancelRequested{false};
    // Whether the callback enables Cancel: the connection's flag, carried from run to run.
    std::atomic<bool>& cancelAllowed;
    // The open progress view, null when none.
    std::atomic<ProgressView*> progressView{nullptr};
    // Told of every file sent whole (index into fileList); null: nobody. Set before the
    // worker starts.
    FileSentListener* sentListener = nullptr;
    // What the worker ended with: JOB_OK when every file was sent.
    std::atomic<JobResult> workerResult{JOB_OK};
    // Why a failed run stopped: the initialise command failed, or a file could not be opened,
    // read or used (rather than the driver refusing it).
    std::atomic<bool> initFailed{false};
    std::atomic<bool> fileUnusable{false};

    // File name of the file being sent, without folder and extension.
    void SetCurrentFileName(std::string name);
    std::string CurrentFileName() const;

    // The callback's record of what it last handed to the view, so the view hears only of
    // changes (a large file makes the driver call back for every chunk).
    // True once after the file name changed (or after construction).
    bool TakeFileNameChanged() { return m_fileNameChanged.exchange(false); }
    // Stores `text` as shown; false when it equals the text already shown.
    bool ReplaceShownFileText(const std::string& text);
    // Stores the Cancel state as shown; false when it is the state already shown.
    bool ReplaceShownCancel(bool enabled);
    // Stores the percentage as shown; false when it is the one already shown.
    bool ReplaceShownPercent(std::uint32_t percent);

    // The driver calls back for every 512-byte chunk, and all but about one call in a
    // hundred change nothing the view shows. The callback remembers the inputs of its last
    // call that left the view as it was; a call whose inputs are all the same (percent, file,
    // bytes done, total, view, Cancel state) would change nothing either, and only answers
    // whether to go on.
    struct CallInputs {
        std::uint32_t percent;
        ProgressView* view;
        std::uint64_t totalBytes;
        std::uint64_t doneBytes;
        std::uint32_t fileBytes;
    };
    bool IsQuietRepeat(std::uint32_t percent) const;
    void RememberQuietCall(const CallInputs& inputs);
    void ForgetQuietCall() { m_quietPercent.store(-1, std::memory_order_relaxed); }

  private:
    mutable std::mutex m_mutex;
    std::string m_currentFileName;
    std::string m_shownFileText;
    std::atomic<bool> m_fileNameChanged{true};
    std::atomic<int> m_shownCancel{-1};
    std::atomic<std::int64_t> m_shownPercent{-1};
    // The last quiet call's inputs; -1: none. Written and read by the thread that calls back.
    std::atomic<std::int64_t> m_quietPercent{-1};
    std::atomic<std::uint64_t> m_quietDoneBytes{0};
    std::atomic<std::uint64_t> m_quietTotalBytes{0};
    std::atomic<std::uint32_t> m_quietFileBytes{0};
    std::atomic<ProgressView*> m_quietView{nullptr};
};

}  // namespace sendora
