// Removes unpacked files on a thread of its own while a run goes on.
//
// A file that every printer needing it has received can go at once; removing it then, beside
// the sends that wait for the printer's replies, spares the run that work at its end. The
// space of a removed file is freed when its last descriptor closes, so the caller hands over
// its hold on the open file too, and the file is closed here after it was removed.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace sendora {

class FileRemover {
  public:
    FileRemover() = default;
    // Finish().
    ~FileRemover();
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;

    // Removes the directory entry `path` (a link itself, never its target), then lets go of
    // `openFile`. Safe from any thread; the thread starts with the first call. When it cannot
    // be started the entry stays for the folder's removal and `openFile` is let go at once.
    void Remove(std::string path, std::shared_ptr<const void> openFile);

    // Waits until everything handed over is done and ends the thread.
    void Finish();

    // How many entries were removed (for tests).
    std::size_t Removed() const;

  private:
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::string, std::shared_ptr<const void>>> m_pending;
    std::size_t m_removed = 0;
    bool m_finishing = false;
    bool m_cannotStart = false;
    std::thread m_thread;
};

}  // namespace sendora
