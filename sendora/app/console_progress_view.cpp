/*
 * Draws transfer progress on one status line. The setters store new values under m_mutex and call
 * Redraw; ShowProcessing replaces the bar with a fixed text, and Finish releases whoever blocks in
 * WaitUntilFinished.
 */
#include "sendora/app/console_progress_view.h"

#include <algorithm>
#include <utility>

namespace sendora {

ConsoleProgressView::ConsoleProgressView(ConsoleWriter& writer, std::string processingText)
    : m_writer(writer), m_processingText(std::move(processingText)) {}

std::string ConsoleProgressView::FormatBar(unsigned percent, const std::string& fileText,
                                           int columns) {
    constexpr unsigned kBarWidth = 30;
    // Without the cap, the unsigned subtractions for the dashes and the number's padding would
    // wrap for large values.
    percent = std::min(percent, 100u);
    // Rounds down: 50 gives 15 marks, 99 gives 29, so only 100 fills the bar. The fixed part takes
    // 40 columns, leaving 39 for the file text at 80.
    const unsigned filled = percent * kBarWidth / 100;
    std::string line = "[";
    line.append(filled, '#');
    line.append(kBarWidth - filled, '-');
    line += "] ";
    const std::string number = std::to_string(percent);
    line.append(3 - number.size(), ' ');
    line += number + " %  ";
    // Leave the last column free so the terminal never wraps the line.
    const std::size_t room =
        columns > static_cast<int>(line.size()) + 1 ? columns - line.size() - 1 : 0;
    line += CutUtf8(fileText, room);
    return line;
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
    m_writer.SetStatusLine(CutUtf8(m_processingText, m_writer.Columns() - 1));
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
    // Notifying under the mutex keeps the waiter, which may then destroy the view, from returning
    // before this call is done with m_finishedChanged.
    m_finishedChanged.notify_all();
}

void ConsoleProgressView::WaitUntilFinished() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also covers a Finish() that came before the wait.
    m_finishedChanged.wait(lock, [this] { return m_finished; });
}

void ConsoleProgressView::Redraw() {
    // Finish clears m_processing, so m_finished is tested too; otherwise a late update would bring
    // the bar back.
    if (!m_processing && !m_finished) {
        m_writer.SetStatusLine(FormatBar(m_percent, m_fileText, m_writer.Columns()));
    }
}

}  // namespace sendora
