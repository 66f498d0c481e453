// ScriptedUi: a user interface for tests of the core. It answers message boxes from a script,
// records every message and every change to the progress view, and can press Cancel when a
// condition is met. It behaves like a real front end in the ways that matter to the core:
//
//  - The thread that constructs it is its user-interface thread.
//  - RunProgress calls `started` on that thread, then runs a small event loop there until the
//    view's Finish() is called. ShowMessage from another thread while that loop runs is
//    handed to the loop and shown (recorded and answered) on the user-interface thread; the
//    calling thread waits for the answer, as it would behind a modal box.
//  - Cancel is pressed only while it is enabled, as a person could; a rule that matches while
//    Cancel is greyed stays armed until the button is enabled.
//
// Typical use:
//
//     testsupport::ScriptedUi ui;
//     ui.QueueAnswer(sendora::MsgAnswer::Yes);              // next message box gets Yes
//     ui.CancelWhen([](const auto& e) {                     // press Cancel at 50 %
//         return e.kind == testsupport::ProgressEvent::Kind::Percent && e.number >= 50; });
//     ... run the code under test with `ui` ...
//     EXPECT_EQ(ui.Messages().size(), 1u);
//
// Message boxes without a queued answer get OK (OK button) or the default YesNo answer
// (SetDefaultYesNoAnswer, Yes unless changed). All accessors are thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sendora/common/user_interface.h"

namespace testsupport {

// One message box as the person saw it.
struct ShownMessage {
    std::string text;
    sendora::MsgIcon icon = sendora::MsgIcon::None;
    sendora::MsgButtons buttons = sendora::MsgButtons::Ok;
    sendora::MsgAnswer answer = sendora::MsgAnswer::Ok;
    bool onUiThread = false;      // shown on the user-interface thread
    bool duringProgress = false;  // shown while a progress dialog was open
};

// One change to the progress view, in the order the view received them.
struct ProgressEvent {
    enum class Kind { Opened, CancelEnabled, FileText, Percent, Processing, Finished };
    Kind kind = Kind::Opened;
    unsigned number = 0;  // Percent: the percentage; CancelEnabled: 1 enabled, 0 greyed
    std::string text;     // FileText: the line shown
    bool onUiThread = false;
};

class ScriptedUi : public sendora::UserInterface {
  public:
    ScriptedUi();
    ~ScriptedUi() override;
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    // Script.
    void QueueAnswer(sendora::MsgAnswer answer);
    void SetDefaultYesNoAnswer(sendora::MsgAnswer answer);
    // Presses Cancel once, at the first event for which `rule` is true (or later, as soon as
    // Cancel is enabled). The rule runs on the thread that changes the view.
    void CancelWhen(std::function<bool(const ProgressEvent&)> rule);
    // When set, RunProgress returns at once without calling `started` (a front end that
    // could not show its dialog).
    void SetRefuseProgress(bool refuse);

    // Record.
    std::vector<ShownMessage> Messages() const;
    std::vector<std::string> MessageTexts() const;
    std::vector<ProgressEvent> ProgressEvents() const;
    // Percentages shown, in order, over all progress dialogs.
    std::vector<unsigned> Percents() const;
    // File lines shown ("Transferring ..."), in order.
    std::vector<std::string> FileTexts() const;
    int ProgressRuns() const;
    bool CancelPressed() const;
    void ClearRecord();

    // sendora::UserInterface
    sendora::MsgAnswer ShowMessage(std::string_view text, sendora::MsgIcon icon,
                                   sendora::MsgButtons buttons) override;
    void RunProgress(std::atomic<bool>& cancelRequested,
                     const std::function<void(sendora::ProgressView&)>& started) override;

  private:
    class View;
    friend class View;

    void Record(ProgressEvent event);
    sendora::MsgAnswer ShowOnThisThread(const std::string& text, sendora::MsgIcon icon,
                                        sendora::MsgButtons buttons);

    const std::thread::id m_uiThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<sendora::MsgAnswer> m_answers;
    sendora::MsgAnswer m_defaultYesNo = sendora::MsgAnswer::Yes;
    std::function<bool(const ProgressEvent&)> m_cancelRule;
    bool m_cancelArmed = false;
    bool m_cancelPressed = false;
    bool m_cancelEnabled = false;
    bool m_refuseProgress = false;
    std::atomic<bool>* m_cancelFlag = nullptr;
    std::vector<ShownMessage> m_messages;
    std::vector<ProgressEvent> m_events;
    int m_progressRuns = 0;

    // The event loop of an open progress dialog: tasks handed over from other threads.
    bool m_loopRunning = false;
    bool m_finished = false;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace testsupport
