// The front end for runs without a display: messages and progress on standard error. It can
// run the unattended transfer; the two dialogs need a display, so asking for one prints why
// it cannot be shown and reports the dialog as not created.
#pragma once

#include <memory>
#include <string>

#include "sendora/app/front_end.h"
#include "sendora/console/console_user_interface.h"

namespace sendora {

// What RunMainDialog and RunSimpleDialog return when no dialog could be created, as the
// classic DoModal does.
inline constexpr int kDialogNotCreated = -1;

class ConsoleFrontEnd : public FrontEnd {
  public:
    // `noDisplayReason` says why no display serves (a display that is named but cannot be
    // opened); empty when none is named.
    ConsoleFrontEnd(ConsoleWriter& writer, std::string caption, std::string processingText,
                    std::string noDisplayReason = {});

    UserInterface& Ui() override;
    int RunMainDialog(const std::string& packagePath) override;
    int RunSimpleDialog(const std::string& packagePath) override;
    void RaiseFromOtherInstance() override;

  private:
    int ExplainNoDisplay();

    ConsoleWriter& m_writer;
    ConsoleUserInterface m_ui;
    std::string m_noDisplayReason;
};

// The console front end on standard error, with the string-table texts of the current locale.
std::unique_ptr<FrontEnd> CreateConsoleFrontEnd(std::string noDisplayReason = {});

}  // namespace sendora
