#include "sendora/console/console_progress_view.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"
#include "sendora/job/printer_row_text.h"

namespace sendora {

ConsoleProgressView::ConsoleProgressView(ConsoleWriter& writer, std::string processingText)
    : m_writer(writer), m_processingText(std::move(processingText)) {}

std::string ConsoleProgressView::FormatBar(unsigned percent, const std::string& fileText,
                                           int columns) {
    constexpr unsigned kBarWidth = 30;
    percent = std::min(percent, 100u);
    std::string line = ProgressBarText(percent, kBarWidth);
    const std::string number = std::to_string(percent);
    line.append(3 - number.size(), ' ');
    line += number + " %  ";
    // Leave the last column free so the terminal never wraps the line.
    const std::size_t room =
        columns > static_cast<int>(line.size()) + 1 ? columns - line.size() - 1 : 0;
    line += platform::Utf8Prefix(fileText, room);
    return line;
}

std::string ConsoleProgressView::FormatRow(const PrinterRow& row, int columns) {
    constexpr unsigned kRowBarWidth = 20;
    const std::string line = "  " + row.queue + "  " + PrinterRowStatusText(row, kRowBarWidth);
    return std::string(
        platform::Utf8Prefix(line, columns > 1 ? static_cast<std::size_t>(columns - 1) : 0));
}

void ConsoleProgressView::SetPrinterRows(const std::vector<PrinterRow>& rows) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (rows != m_rows) {
        m_rows = rows;
        Redraw();
    }
}

void ConsoleProgressView::SetCancelEnabled(bool /*enabled*/) {
    // There is no button to grey: a termination signal is Cancel whenever it comes.
}

void ConsoleProgressView::SetFileText(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (text != m_fileText) {
        m_fileText = text;
        Redraw();
    }
}

void ConsoleProgressView::SetPercent(unsigned percent) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (percent != m_percent) {
        m_percent = percent;
        Redraw();
    }
}

void ConsoleProgressView::ShowProcessing() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_processing = true;
    m_writer.SetStatusLine(
        std::string(platform::Utf8Prefix(m_processingText, m_writer.Columns() - 1)));
}

bool ConsoleProgressView::IsProcessingShown() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_processing;
}

void ConsoleProgressView::Finish() {
    m_writer.EndStatusLine();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_processing = false;
    m_finished = true;
    m_finishedChanged.notify_all();
}

void ConsoleProgressView::WaitUntilFinished() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishedChanged.wait(lock, [this] { return m_finished; });
}

void ConsoleProgressView::Redraw() {
    if (m_processing || m_finished) return;
    const int columns = m_writer.Columns();
    if (m_rows.empty()) {
        m_writer.SetStatusLine(FormatBar(m_percent, m_fileText, columns));
        return;
    }
    std::vector<std::string> lines{FormatBar(m_percent, m_fileText, columns)};
    for (const PrinterRow& row : m_rows) lines.push_back(FormatRow(row, columns));
    m_writer.SetStatusLines(std::move(lines));
}

}  // namespace sendora
