/*
 * Carries progress changes from the calling thread to the dialog's thread. Each setter merges its
 * change into the shared Pending through Post, which queues a Deliver call unless one is already
 * waiting. Deliver empties Pending and applies it to the dialog. The shared state is owned jointly
 * by the view and the queued calls, so a call may run after the view is gone.
 */
#include "sendora/dialogs/qt_progress_view.h"

#include <QMetaObject>

#include "sendora/job/printer_row_text.h"

namespace sendora {

QtProgressView::QtProgressView(CTrProgressDlg* dialog) : m_shared(std::make_shared<Shared>()) {
    m_shared->dialog = dialog;
}

template <typename Change>
void QtProgressView::Post(Change change) {
    // Keep the shared state alive for this call even if the view is destroyed meanwhile.
    const std::shared_ptr<Shared> shared = m_shared;
    std::lock_guard lock(shared->mutex);
    change(shared->pending);
    // The waiting call will pick this change up: percents 10, 11 and 12 posted before it runs
    // reach the dialog as 12 alone.
    if (shared->deliveryQueued) return;
    CTrProgressDlg* dialog = shared->dialog;
    if (dialog == nullptr) return;
    shared->deliveryQueued = true;
    QMetaObject::invokeMethod(
        dialog, [shared] { Deliver(shared); }, Qt::QueuedConnection);
}

void QtProgressView::Deliver(const std::shared_ptr<Shared>& shared) {
    Pending pending;
    CTrProgressDlg* dialog = nullptr;
    {
        std::lock_guard lock(shared->mutex);
        dialog = shared->dialog;
        pending = std::move(shared->pending);
        // A moved-from optional still counts as set, so Pending is reset explicitly or old fields
        // would be applied again.
        shared->pending = Pending{};
        shared->deliveryQueued = false;
        ++shared->delivered;
    }
    // The dialog is updated without the mutex, so posting threads need not wait for it.
    if (dialog == nullptr) return;
    if (pending.cancelEnabled) dialog->SetCancelEnabled(*pending.cancelEnabled);
    if (pending.fileText) dialog->SetFileText(*pending.fileText);
    if (pending.percent) dialog->SetPercent(*pending.percent);
    if (pending.rows) dialog->SetPrinterRows(*pending.rows);
    if (pending.processing) dialog->ShowProcessing();
    // Finish comes last, after the final texts and percent have been applied.
    if (pending.finish) dialog->Finish();
}

void QtProgressView::SetCancelEnabled(bool enabled) {
    Post([enabled](Pending& p) { p.cancelEnabled = enabled; });
}

void QtProgressView::SetFileText(const std::string& text) {
    // The text is converted before Post takes the mutex.
    Post([text = QString::fromStdString(text)](Pending& p) { p.fileText = text; });
}

void QtProgressView::SetPercent(unsigned percent) {
    Post([percent](Pending& p) { p.percent = percent; });
}

void QtProgressView::SetPrinterRows(const std::vector<PrinterRow>& rows) {
    QStringList lines;
    for (const PrinterRow& row : rows) {
        // The dialog's bar is a widget of its own; the rows carry no text bar.
        lines << QString::fromStdString(row.queue + ": " + PrinterRowStatusText(row, 0));
    }
    Post([lines = std::move(lines)](Pending& p) { p.rows = lines; });
}

void QtProgressView::ShowProcessing() {
    // The worker asks right after whether the processing dialog is up; it is from now on.
    m_shared->processingShown.store(true);
    Post([](Pending& p) { p.processing = true; });
}

bool QtProgressView::IsProcessingShown() const {
    return m_shared->processingShown.load();
}

void QtProgressView::Finish() {
    Post([](Pending& p) { p.finish = true; });
}

// Call this on the dialog's thread: Deliver uses its copy of the pointer after unlocking, and only
// running on the same thread keeps the two apart. A call still queued then finds null and changes
// nothing.
void QtProgressView::Detach() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->dialog = nullptr;
}

int QtProgressView::DeliveredUpdates() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->delivered;
}

}  // namespace sendora
