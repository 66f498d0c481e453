// The Qt front end of the program: message boxes, the progress dialog and the two transfer
// dialogs. main() makes it once, before start-up runs.
#pragma once

#include <memory>

#include "sendora/app/front_end.h"

namespace sendora {

class PrinterConnection;

// Creates the application object of the toolkit (unless one exists already) and the front
// end, which owns it. Returns null, without touching the toolkit, when there is no display to
// show windows on: neither QT_QPA_PLATFORM nor DISPLAY nor WAYLAND_DISPLAY is set.
// The dialogs work on `connection` (the program's), which must outlive the front end.
std::unique_ptr<FrontEnd> CreateQtFrontEnd(int& argc, char** argv, PrinterConnection& connection);

}  // namespace sendora
