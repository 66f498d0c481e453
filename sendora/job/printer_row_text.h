// How progress reads as text, for every front end: the bar of the console's lines and how a
// printer's row stands while several printers are served side by side. The console and the
// dialog draw the same words from here.
#pragma once

#include <string>

#include "sendora/common/user_interface.h"

namespace sendora {

// The row's state in the current language ("waiting", "Printer is processing.", ...); empty
// while it is sending (its file line says what it does then).
std::string PrinterRowStateText(PrinterRowState state);

// "[####------] ": `width` cells, as many filled as the percentage (at most 100) covers.
std::string ProgressBarText(unsigned percent, unsigned width);

// A row after its queue's name: while sending, its bar (left out with a `barWidth` of 0), "N %"
// and its file line; else its state's text and ": cause" when it names one.
std::string PrinterRowStatusText(const PrinterRow& row, unsigned barWidth);

}  // namespace sendora
