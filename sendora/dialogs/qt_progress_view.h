// The progress dialog as the transfer run sees it. The run calls from its worker thread; every
// change is recorded here and handed to the user-interface thread by one queued call, which
// applies the latest state. So however fast the worker reports, at most one hand-over waits
// in the event loop.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sendora/common/user_interface.h"
#include "sendora/dialogs/tr_progress_dlg.h"

namespace sendora {

class QtProgressView : public ProgressView {
  public:
    explicit QtProgressView(CTrProgressDlg* dialog);

    void SetCancelEnabled(bool enabled) override;
    void SetFileText(const std::string& text) override;
    void SetPercent(unsigned percent) override;
    void ShowProcessing() override;
    bool IsProcessingShown() const override;
    void Finish() override;
    void SetPrinterRows(const std::vector<PrinterRow>& rows) override;

    // Cuts the view off its dialog before the dialog goes away; later calls change nothing.
    void Detach();

    // How many hand-overs reached the user-interface thread (for tests of the coalescing).
    int DeliveredUpdates() const;

  private:
    struct Pending {
        std::optional<bool> cancelEnabled;
        std::optional<QString> fileText;
        std::optional<unsigned> percent;
        std::optional<QStringList> rows;
        bool processing = false;
        bool finish = false;
    };
    struct Shared {
        std::mutex mutex;
        Pending pending;
        bool deliveryQueued = false;
        int delivered = 0;
        std::atomic<bool> processingShown{false};
        CTrProgressDlg* dialog = nullptr;  // guarded by mutex
    };

    template <typename Change>
    void Post(Change change);
    static void Deliver(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace sendora
