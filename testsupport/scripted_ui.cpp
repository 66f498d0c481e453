/*
 * Stands in for a person in tests: it answers message boxes from a queue, logs what it is shown
 * and raises the cancel flag when a rule matches. RunProgress resets the run's state, calls
 * `started` with a View, then waits on m_wake for tasks or the finish. View calls go through
 * Record, which logs the event, tries the rule and wakes the loop on Finished. ShowMessage from
 * another thread queues a task for that loop and blocks until it is answered. Script, record and
 * loop state share m_mutex, which is released while the rule, `started` and the tasks run.
 */
#include "testsupport/scripted_ui.h"

#include <future>
#include <utility>

namespace testsupport {

using sendora::MsgAnswer;
using sendora::MsgButtons;
using sendora::MsgIcon;

// The progress view handed to the core. Every call is recorded at once, from whatever thread
// makes it; the record notes whether that was the user-interface thread.
class ScriptedUi::View : public sendora::ProgressView {
  public:
    explicit View(ScriptedUi& ui) : m_ui(ui) {}

    void SetCancelEnabled(bool enabled) override {
        m_ui.Record({ProgressEvent::Kind::CancelEnabled, enabled ? 1u : 0u, {}});
    }
    void SetFileText(const std::string& text) override {
        m_ui.Record({ProgressEvent::Kind::FileText, 0, text});
    }
    void SetPercent(unsigned percent) override {
        m_ui.Record({ProgressEvent::Kind::Percent, percent, {}});
    }
    void ShowProcessing() override {
        m_processing = true;
        m_ui.Record({ProgressEvent::Kind::Processing, 0, {}});
    }
    bool IsProcessingShown() const override { return m_processing; }
    void Finish() override { m_ui.Record({ProgressEvent::Kind::Finished, 0, {}}); }

  private:
    ScriptedUi& m_ui;
    // Atomic because the thread that shows processing may not be the one that asks. Each run
    // builds a new View, so this starts false again.
    std::atomic<bool> m_processing{false};
};

ScriptedUi::ScriptedUi() : m_uiThread(std::this_thread::get_id()) {}

ScriptedUi::~ScriptedUi() = default;

void ScriptedUi::QueueAnswer(MsgAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void ScriptedUi::SetDefaultYesNoAnswer(MsgAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_defaultYesNo = answer;
}

void ScriptedUi::CancelWhen(std::function<bool(const ProgressEvent&)> rule) {
    std::lock_guard lock(m_mutex);
    m_cancelRule = std::move(rule);
    // Clearing both flags lets a new rule press Cancel again. RunProgress leaves them alone, so
    // one rule presses at most once over several runs, and a rule armed in one run can still fire
    // in the next.
    m_cancelArmed = false;
    m_cancelPressed = false;
}

void ScriptedUi::SetRefuseProgress(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseProgress = refuse;
}

std::vector<ShownMessage> ScriptedUi::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> ScriptedUi::MessageTexts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto& message : m_messages) texts.push_back(message.text);
    return texts;
}

std::vector<ProgressEvent> ScriptedUi::ProgressEvents() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<unsigned> ScriptedUi::Percents() const {
    std::lock_guard lock(m_mutex);
    std::vector<unsigned> percents;
    for (const auto& event : m_events) {
        if (event.kind == ProgressEvent::Kind::Percent) percents.push_back(event.number);
    }
    return percents;
}

std::vector<std::string> ScriptedUi::FileTexts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto& event : m_events) {
        if (event.kind == ProgressEvent::Kind::FileText) texts.push_back(event.text);
    }
    return texts;
}

int ScriptedUi::ProgressRuns() const {
    std::lock_guard lock(m_mutex);
    return m_progressRuns;
}

bool ScriptedUi::CancelPressed() const {
    std::lock_guard lock(m_mutex);
    return m_cancelPressed;
}

// Empties the record only: queued answers, the cancel rule and its armed and pressed state carry
// over.
void ScriptedUi::ClearRecord() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_events.clear();
    m_progressRuns = 0;
}

void ScriptedUi::Record(ProgressEvent event) {
    event.onUiThread = std::this_thread::get_id() == m_uiThread;
    std::function<bool(const ProgressEvent&)> rule;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        if (event.kind == ProgressEvent::Kind::CancelEnabled) m_cancelEnabled = event.number != 0;
        // Once the rule has matched it is not asked again. The copy is taken under the lock, so
        // CancelWhen cannot replace the function in the middle of a call.
        if (!m_cancelPressed && !m_cancelArmed) rule = m_cancelRule;
    }
    // The rule runs outside the lock so it may read the record.
    const bool matched = rule && rule(event);
    std::lock_guard lock(m_mutex);
    if (matched) m_cancelArmed = true;
    // Tested at later events too, not just the matching one. If the rule wants 50 percent and 60
    // arrives while Cancel is greyed, only m_cancelArmed changes; the next SetCancelEnabled(true)
    // sets m_cancelEnabled and the flag is raised here.
    if (m_cancelArmed && !m_cancelPressed && m_cancelEnabled && m_cancelFlag != nullptr) {
        m_cancelFlag->store(true);
        m_cancelPressed = true;
    }
    if (event.kind == ProgressEvent::Kind::Finished) {
        m_finished = true;
        m_wake.notify_all();
    }
}

MsgAnswer ScriptedUi::ShowOnThisThread(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    std::lock_guard lock(m_mutex);
    MsgAnswer answer = buttons == MsgButtons::Ok ? MsgAnswer::Ok : m_defaultYesNo;
    // A queued answer wins over the default and is not checked against `buttons`, so OK boxes use
    // up queue entries too.
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    m_messages.push_back(
        {text, icon, buttons, answer, std::this_thread::get_id() == m_uiThread, m_loopRunning});
    return answer;
}

MsgAnswer ScriptedUi::ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) {
    std::string copy(text);
    if (std::this_thread::get_id() != m_uiThread) {
        std::unique_lock lock(m_mutex);
        if (m_loopRunning && !m_finished) {
            // Hand the box over to the user-interface thread and wait for the answer.
            auto task = std::make_shared<std::packaged_task<MsgAnswer()>>(
                [this, copy, icon, buttons] { return ShowOnThisThread(copy, icon, buttons); });
            auto answer = task->get_future();
            // std::function needs a copyable callable and packaged_task can only be moved, hence
            // the shared pointer.
            m_tasks.emplace_back([task] { (*task)(); });
            m_wake.notify_all();
            // ShowOnThisThread takes m_mutex in the loop, so waiting with it held would deadlock.
            lock.unlock();
            return answer.get();
        }
    }
    return ShowOnThisThread(copy, icon, buttons);
}

void ScriptedUi::RunProgress(std::atomic<bool>& cancelRequested,
                             const std::function<void(sendora::ProgressView&)>& started) {
    {
        std::lock_guard lock(m_mutex);
        ++m_progressRuns;
        // A refused run is still counted, but it leaves no Opened event.
        if (m_refuseProgress) return;
        m_cancelFlag = &cancelRequested;
        m_cancelEnabled = false;
        m_finished = false;
        m_loopRunning = true;
    }
    View view(*this);
    Record({ProgressEvent::Kind::Opened, 0, {}});
    // The loop starts only after `started` returns. If it waited for a worker that is itself
    // waiting on a message box, neither would go on.
    started(view);

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_finished || !m_tasks.empty(); });
        // Tasks go before the finish, so a box queued just ahead of Finish is still answered and
        // its caller released.
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        break;
    }
    m_loopRunning = false;
    m_cancelFlag = nullptr;
}

}  // namespace testsupport
