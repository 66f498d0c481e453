#include "sendora/console/console_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace sendora {
namespace {

constexpr std::string_view kClearLine = "\r\033[K";

}  // namespace

ConsoleWriter::ConsoleWriter(int fd, bool isTerminal) : m_fd(fd), m_isTerminal(isTerminal) {}

ConsoleWriter& ConsoleWriter::StandardError() {
    static ConsoleWriter writer(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1);
    return writer;
}

void ConsoleWriter::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere left to report to
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string ConsoleWriter::EraseStatus() const {
    if (m_statusLines.empty()) return {};
    std::string out;
    if (m_statusLines.size() > 1) {
        // Up to the block's first line, then clear from there to the end of the screen.
        out = "\033[" + std::to_string(m_statusLines.size() - 1) + "A\r\033[J";
    } else {
        out = kClearLine;
    }
    return out;
}

std::string ConsoleWriter::StatusText() const {
    std::string out;
    for (std::size_t i = 0; i < m_statusLines.size(); ++i) {
        if (i > 0) out += '\n';
        out += m_statusLines[i];
    }
    return out;
}

void ConsoleWriter::WriteMessage(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string out = EraseStatus();
    out += text;
    if (out.empty() || out.back() != '\n') {
        out += '\n';
    }
    out += StatusText();
    WriteAll(out);
}

void ConsoleWriter::SetStatusLine(std::string_view line) {
    SetStatusLines({std::string(line)});
}

void ConsoleWriter::SetStatusLines(std::vector<std::string> lines) {
    if (!m_isTerminal) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (lines == m_statusLines) {
        return;
    }
    // The first draw starts on a cleared line too.
    std::string out = m_statusLines.empty() ? std::string(kClearLine) : EraseStatus();
    m_statusLines = std::move(lines);
    out += StatusText();
    WriteAll(out);
}

void ConsoleWriter::EndStatusLine() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_statusLines.empty()) {
        return;
    }
    std::string out = EraseStatus();
    m_statusLines.clear();
    WriteAll(out);
}

int ConsoleWriter::Columns() const {
    winsize size{};
    if (m_isTerminal && ::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace sendora
