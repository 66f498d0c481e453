/*
 * Turns a job's result into the message a dialog shows. Both public functions start from the
 * shared table, put their own texts in for a cancelled transfer and a missing package, and pass
 * the row to Show. The simple dialog's function then picks its next step from the result itself,
 * not from whether a message was shown.
 */
#include "sendora/job/transfer_result_messages.h"

#include <string>

#include "sendora/common/format_text.h"
#include "sendora/common/path_functions.h"
#include "sendora/resources/string_table.h"

namespace sendora {

namespace {

struct ResultMessage {
    unsigned id = 0;  // 0: nothing is shown
    MsgIcon icon = MsgIcon::None;
};

// The rows both tables share; the two dialogs differ only for results 2 and 3.
ResultMessage CommonMessage(JobResult result) {
    switch (result) {
        case JOB_PRINTER_UNREACHABLE:
            return {ids::kNoPrinter, MsgIcon::Error};
        case JOB_UNPACK_FAILED:
            return {ids::kPackageProblem, MsgIcon::Error};
        case JOB_NOT_A_PACKAGE:
            return {ids::kNotAPackage, MsgIcon::Error};
        case JOB_TRANSFER_FAILED:
            return {ids::kTransferFailed, MsgIcon::Error};
        // JOB_CANCELLED and JOB_PACKAGE_NOT_FOUND land here too, so a caller that doesn't replace
        // the row shows nothing for them.
        default:
            return {};
    }
}

void Show(UserInterface& ui, ResultMessage message, std::string_view packagePath) {
    if (message.id == 0) return;
    std::string text = LoadString(message.id);
    // Only this text takes the package's file name; the others are shown as loaded.
    if (message.id == ids::kNotAPackage) text = FormatText(text, {GetFileNamePart(packagePath)});
    ui.ShowMessage(text, message.icon, MsgButtons::Ok);
}

}  // namespace

void ShowMainTransferResult(UserInterface& ui, JobResult result, std::string_view packagePath) {
    ResultMessage message = CommonMessage(result);
    if (result == JOB_CANCELLED) message = {ids::kTransferCancelled, MsgIcon::Exclamation};
    if (result == JOB_PACKAGE_NOT_FOUND) message = {ids::kPackageNotFound, MsgIcon::Error};
    Show(ui, message, packagePath);
}

SimpleDialogNext ShowSimpleTransferResult(UserInterface& ui, JobResult result,
                                          std::string_view packagePath) {
    ResultMessage message = CommonMessage(result);
    if (result == JOB_CANCELLED) message = {ids::kTransferCancelledShort, MsgIcon::Exclamation};
    if (result == JOB_PACKAGE_NOT_FOUND) message = {ids::kPackageNotFoundShort, MsgIcon::Error};
    Show(ui, message, packagePath);

    switch (result) {
        case JOB_OK:
        case JOB_PACKAGE_NOT_FOUND:
        case JOB_UNPACK_FAILED:
            return SimpleDialogNext::EndOk;
        case JOB_CANCELLED:
            return SimpleDialogNext::EndCancel;
        // Among others JOB_TRANSFER_FAILED and JOB_NOT_A_PACKAGE: the error is shown first, then
        // the dialog stays. JOB_DECLINED stays as well, without a message.
        default:
            return SimpleDialogNext::Stay;
    }
}

}  // namespace sendora
