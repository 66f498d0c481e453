#include "sendora/job/printer_row_text.h"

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

}  // namespace sendora
