// Message boxes and the progress dialog on standard error, for runs without a display.
#pragma once

#include <string>

#include "sendora/common/user_interface.h"
#include "sendora/console/console_writer.h"

namespace sendora {

class ConsoleUserInterface : public UserInterface {
  public:
    // `caption` is the application name that heads every message; `processingText` is shown
    // when a printer has all its data.
    ConsoleUserInterface(ConsoleWriter& writer, std::string caption, std::string processingText);

    // Writes "caption: text". A Yes/No question is answered No: nobody is there to agree.
    MsgAnswer ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) override;

    // Writes "sendora: text".
    void ShowCause(std::string_view text) override;

    // Runs `started` on the calling thread and waits until the view is finished. Meanwhile
    // Meanwhile a termination signal presses Cancel (see termination.h).
    void RunProgress(std::atomic<bool>& cancelRequested,
                     const std::function<void(ProgressView&)>& started) override;

    // A termination signal ends the wait at once.
    bool WaitBeforeRetry(std::chrono::milliseconds wait) override;

  private:
    ConsoleWriter& m_writer;
    const std::string m_caption;
    const std::string m_processingText;
};

}  // namespace sendora
