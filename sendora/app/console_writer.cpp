/*
 * Sends whole messages and one redrawn status line to a file descriptor. Each drawing method
 * builds its complete output, erase sequence included, while holding m_mutex and passes it to
 * WriteAll, which takes no lock itself. m_statusLine remembers what is on screen, so a message can
 * be put above it and the line drawn again.
 */
#include "sendora/app/console_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace sendora {
namespace {

constexpr std::string_view kClearLine = "\r\033[K";

}  // namespace

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // Since the text is longer than maxBytes, text[cut] exists. With "aé" (61 C3 A9) and maxBytes
    // 2, text[2] is a continuation byte, so cut drops to 1 and "a" is returned.
    std::size_t cut = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut));
}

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
        // write may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ConsoleWriter::WriteMessage(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string out;
    // SetStatusLine stores nothing unless the stream is a terminal, so redirected output gets no
    // escape sequence here.
    if (!m_statusLine.empty()) {
        out += kClearLine;
    }
    out += text;
    if (out.empty() || out.back() != '\n') {
        out += '\n';
    }
    // With status "50%" and text "Done", the bytes are the erase sequence, "Done", a newline and
    // "50%".
    out += m_statusLine;
    WriteAll(out);
}

void ConsoleWriter::SetStatusLine(std::string_view line) {
    if (!m_isTerminal) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    if (line == m_statusLine) {
        return;
    }
    m_statusLine = std::string(line);
    std::string out(kClearLine);
    out += m_statusLine;
    WriteAll(out);
}

void ConsoleWriter::EndStatusLine() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_statusLine.empty()) {
        return;
    }
    m_statusLine.clear();
    std::string out(kClearLine);
    WriteAll(out);
}

int ConsoleWriter::Columns() const {
    winsize size{};
    // A reported width below 20, including 0, also gives 80.
    if (m_isTerminal && ::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace sendora
