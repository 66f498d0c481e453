// What start-up needs from a front end: the Qt dialogs provide one, the console another.
// Start-up picks the run mode; the front end runs the dialog that mode asks for.
#pragma once

#include <string>

#include "sendora/common/user_interface.h"

namespace sendora {

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // Message boxes and the progress dialog.
    virtual UserInterface& Ui() = 0;

    // The main transfer dialog, with `packagePath` in its path field when not empty (a package
    // named on the command line); returns the dialog's result id (IDOK 1, IDCANCEL 2).
    virtual int RunMainDialog(const std::string& packagePath) = 0;

    // The one-button dialog for the package at `packagePath`; returns the dialog's result id.
    virtual int RunSimpleDialog(const std::string& packagePath) = 0;

    // A second instance knocked: bring the open dialog to the front. Called from any thread;
    // the front end hands it over to its user-interface thread.
    virtual void RaiseFromOtherInstance() = 0;
};

}  // namespace sendora
