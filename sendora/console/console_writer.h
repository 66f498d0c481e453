// Standard error as the console front end uses it: whole messages, and a status block (the
// progress bar, and a row per printer when several are served) that is redrawn in place when
// the stream is a terminal. Messages and status
// updates may come from any thread; one mutex keeps their bytes apart.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sendora {

class ConsoleWriter {
  public:
    // Writes to `fd`; `isTerminal` decides whether the status line is drawn at all.
    ConsoleWriter(int fd, bool isTerminal);

    // The writer for standard error, drawing its status line only when that is a terminal.
    static ConsoleWriter& StandardError();

    bool IsTerminal() const { return m_isTerminal; }

    // A message of its own: the status line is cleared first and drawn again afterwards.
    void WriteMessage(std::string_view text);
    // Replaces the status line (terminal only); an unchanged line is not drawn again.
    void SetStatusLine(std::string_view line);
    // The same for a block of lines (each fitted into the terminal's width by the caller).
    void SetStatusLines(std::vector<std::string> lines);
    // Removes the status block, leaving the cursor at the start of an empty line.
    void EndStatusLine();

    // Width of the terminal in columns; 80 when it cannot be told.
    int Columns() const;

  private:
    void WriteAll(std::string_view bytes);
    // What takes the cursor back over the block drawn and clears it.
    std::string EraseStatus() const;
    std::string StatusText() const;

    std::mutex m_mutex;
    int m_fd;
    bool m_isTerminal;
    std::vector<std::string> m_statusLines;
};

}  // namespace sendora
