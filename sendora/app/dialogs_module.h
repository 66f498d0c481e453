// The Qt dialogs live in a module of their own, libsendora-dialogs.so, loaded only when a
// display is used, so the unattended and console runs never load the toolkit and work on a
// machine without it.
//
// The module is looked for beside the program (the build tree), then in
// <prefix>/<libdir>/lumetta-sendora/ relative to the program's folder (the installed tree).
// It exports one C entry point, kDialogsModuleEntry, of type DialogsModuleEntry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sendora/app/front_end.h"

namespace sendora {

class PrinterConnection;

inline constexpr const char* kDialogsModuleName = "libsendora-dialogs.so";
inline constexpr const char* kDialogsModuleEntry = "SendoraCreateQtFrontEnd";

// Makes the Qt front end into `frontEnd`, or leaves it empty and says why in `problem`.
// Its dialogs work on `connection`, the program's.
using DialogsModuleEntry = void (*)(int& argc, char** argv, PrinterConnection& connection,
                                    std::unique_ptr<FrontEnd>& frontEnd, std::string& problem);

// Where the module is looked for, in order, for a program in `programFolder`.
std::vector<std::string> DialogsModuleCandidates(const std::string& programFolder);

// Loads the module and makes its front end. Empty, with `problem` set, when the module cannot
// be found or loaded, or the toolkit cannot serve the display. The module stays loaded for
// the life of the process: the toolkit cannot be unloaded safely.
std::unique_ptr<FrontEnd> LoadQtFrontEnd(int& argc, char** argv, PrinterConnection& connection,
                                         std::string& problem);

}  // namespace sendora
