#include "sendora/console/console_user_interface.h"

#include <utility>

#include "platform/outside_text.h"
#include "sendora/console/console_progress_view.h"
#include "sendora/system/termination.h"

namespace sendora {

ConsoleUserInterface::ConsoleUserInterface(ConsoleWriter& writer, std::string caption,
                                           std::string processingText)
    : m_writer(writer),
      m_caption(std::move(caption)),
      m_processingText(std::move(processingText)) {}

MsgAnswer ConsoleUserInterface::ShowMessage(std::string_view text, MsgIcon /*icon*/,
                                            MsgButtons buttons) {
    std::string line = m_caption;
    line += ": ";
    line += text;
    m_writer.WriteMessage(line);
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
}

void ConsoleUserInterface::ShowCause(std::string_view text) {
    // A cause is one line that names outside things (files, spooler answers): all escaped.
    std::string line = "sendora: ";
    line += platform::EscapeOutsideText(text);
    m_writer.WriteMessage(line);
}

void ConsoleUserInterface::RunProgress(std::atomic<bool>& cancelRequested,
                                       const std::function<void(ProgressView&)>& started) {
    // Ctrl+C, SIGTERM and SIGHUP are Cancel, pressed even while the button would be greyed.
    const TerminationSubscription cancelOnSignal(
        [&cancelRequested] { cancelRequested.store(true); });
    ConsoleProgressView view(m_writer, m_processingText);
    started(view);
    view.WaitUntilFinished();
}

bool ConsoleUserInterface::WaitBeforeRetry(std::chrono::milliseconds wait) {
    return WaitUnlessTerminated(wait);
}

}  // namespace sendora
