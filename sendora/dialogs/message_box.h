// The program's message boxes: the application name as caption, an icon, OK or Yes and No,
// button texts in the language of the user interface.
//
// Test hook: while a script is armed, no box is shown. Every message is recorded and answered
// with the next scripted answer, or, when the script has run out, with the box's first
// button (OK, or Yes), as a person pressing Enter would.
#pragma once

#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "sendora/common/user_interface.h"

class QWidget;

namespace sendora {

struct ShownMessage {
    std::string text;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

class MessageBox {
  public:
    // Shows a box on the user-interface thread and returns the answer. From another thread
    // the call waits until the user-interface thread has shown it and it was answered.
    static MsgAnswer Show(const QString& text, MsgIcon icon, MsgButtons buttons);

    // Test hook (thread-safe).
    static void ArmScript(std::vector<MsgAnswer> answers = {});
    static void DisarmScript();
    // The messages answered by the script since it was armed or last taken.
    static std::vector<ShownMessage> TakeShownMessages();

  private:
    static MsgAnswer ShowOnUiThread(const QString& text, MsgIcon icon, MsgButtons buttons);
};

}  // namespace sendora
