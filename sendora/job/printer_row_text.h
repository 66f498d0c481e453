// How a printer's progress row reads while several printers are served side by side; the
// console and the dialog draw the same words.
#pragma once

#include <string>

#include "sendora/common/user_interface.h"

namespace sendora {

// The row's state in the current language ("waiting", "Printer is processing.", ...); empty
// while it is sending (its file line says what it does then).
std::string PrinterRowStateText(PrinterRowState state);

}  // namespace sendora
