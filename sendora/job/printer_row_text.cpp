/*
 * Builds a row's text afresh on each call and keeps nothing between calls. PrinterRowStatusText
 * splits on the Sending state: that one goes through ProgressBarText, while other states take
 * their words from PrinterRowStateText, which loads them from the string resources.
 */
#include "sendora/job/printer_row_text.h"

#include <algorithm>

#include "sendora/resources/string_table.h"

namespace sendora {

std::string PrinterRowStateText(PrinterRowState state) {
    switch (state) {
        case PrinterRowState::Waiting:
            return LoadString(ids::kRowWaiting);
        case PrinterRowState::Sending:
            return {};
        case PrinterRowState::Processing:
            return LoadDialogText("2150.2151");
        case PrinterRowState::Delivered:
            return LoadString(ids::kRowDelivered);
        case PrinterRowState::NotDelivered:
            return LoadString(ids::kRowNotDelivered);
        case PrinterRowState::NotTried:
            return LoadString(ids::kRowNotTried);
    }
    return {};
}

std::string ProgressBarText(unsigned percent, unsigned width) {
    // 45 percent of 10 cells is 450 / 100, so 4: the division rounds down. The clamp also keeps
    // `width - filled` from wrapping below zero.
    const unsigned filled = std::min(percent, 100u) * width / 100;
    std::string bar = "[";
    bar.append(filled, '#');
    bar.append(width - filled, '-');
    bar += "] ";
    return bar;
}

std::string PrinterRowStatusText(const PrinterRow& row, unsigned barWidth) {
    if (row.state == PrinterRowState::Sending) {
        // Clamped here too, since the number is printed beside the bar: 130 reads as 100.
        const unsigned percent = std::min(row.percent, 100u);
        std::string text = barWidth > 0 ? ProgressBarText(percent, barWidth) : std::string();
        return text + std::to_string(percent) + " %  " + row.fileText;
    }
    std::string text = PrinterRowStateText(row.state);
    if (!row.cause.empty()) text += ": " + row.cause;
    return text;
}

}  // namespace sendora
