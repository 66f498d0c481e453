// The message each dialog shows for a job's result. The dialogs and the unattended start call
// these so the tables live in one place, beside the job.
#pragma once

#include <string_view>

#include "sendora/common/job_result.h"
#include "sendora/common/user_interface.h"

namespace sendora {

// The main dialog's report: nothing for JOB_OK, JOB_DECLINED and unknown values (the job has
// shown its own success message); otherwise the main dialog's message for the result.
// `packagePath` is the job's m_strPackagePath (its file name fills message 10003).
void ShowMainTransferResult(UserInterface& ui, JobResult result, std::string_view packagePath);

// What the simple dialog does after reporting a result.
enum class SimpleDialogNext {
    Stay,       // stay open so the person can try again
    EndOk,      // end the dialog with IDOK
    EndCancel,  // end the dialog with IDCANCEL
};

// The simple dialog's (and the unattended start's) report: the shorter texts for a cancelled
// transfer and a missing package. Returns what the simple dialog does next: JOB_OK,
// JOB_PACKAGE_NOT_FOUND and JOB_UNPACK_FAILED end it with IDOK, JOB_CANCELLED with IDCANCEL,
// everything else keeps it open. The unattended start ignores the answer.
SimpleDialogNext ShowSimpleTransferResult(UserInterface& ui, JobResult result,
                                          std::string_view packagePath);

}  // namespace sendora
