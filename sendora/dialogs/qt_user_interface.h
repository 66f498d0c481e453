// The person-facing seam of the core carried out with Qt: message boxes and the modal
// progress dialog.
#pragma once

#include "sendora/common/user_interface.h"

namespace sendora {

class CTrProgressDlg;

class QtUserInterface : public UserInterface {
  public:
    MsgAnswer ShowMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) override;

    // Runs on the user-interface thread (a call from another thread waits for it there).
    void RunProgress(std::atomic<bool>& cancelRequested,
                     const std::function<void(ProgressView&)>& started) override;

    // On the user-interface thread the windows stay live meanwhile; a termination signal ends
    // the wait at once.
    bool WaitBeforeRetry(std::chrono::milliseconds wait) override;

    // Test hook: called on the user-interface thread with the progress dialog once it is up,
    // before `started`.
    static void SetProgressObserver(std::function<void(CTrProgressDlg&)> observer);
};

}  // namespace sendora
