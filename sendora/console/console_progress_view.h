// The progress of a transfer run as a one-line text bar on a terminal: the overall percentage
// and the current file's line ("Transferring NAME"), then "Printer is processing." at the end.
// When several printers are served side by side, the job's bar heads one row per printer.
// Updates come from the worker thread; the line is redrawn only when what it shows changes,
// so a large file cannot flood the terminal.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sendora/common/user_interface.h"
#include "sendora/console/console_writer.h"

namespace sendora {

class ConsoleProgressView : public ProgressView {
  public:
    // `processingText` is the string-table text "Printer is processing.".
    ConsoleProgressView(ConsoleWriter& writer, std::string processingText);

    void SetCancelEnabled(bool enabled) override;
    void SetFileText(const std::string& text) override;
    void SetPercent(unsigned percent) override;
    void ShowProcessing() override;
    bool IsProcessingShown() const override;
    void Finish() override;
    void SetPrinterRows(const std::vector<PrinterRow>& rows) override;

    // Blocks until Finish() was called.
    void WaitUntilFinished();

    // The bar line for a percentage and a file line, fitted into `columns`.
    static std::string FormatBar(unsigned percent, const std::string& fileText, int columns);
    // A printer's row: its queue, then its own bar and file line while sending, else how it
    // stands; fitted into `columns`.
    static std::string FormatRow(const PrinterRow& row, int columns);

  private:
    void Redraw();  // m_mutex held

    ConsoleWriter& m_writer;
    const std::string m_processingText;
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    std::string m_fileText;
    unsigned m_percent = 0;
    std::vector<PrinterRow> m_rows;
    bool m_processing = false;
    bool m_finished = false;
};

}  // namespace sendora
