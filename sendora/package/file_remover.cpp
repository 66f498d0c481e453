#include "sendora/package/file_remover.h"

#include <unistd.h>

#include <system_error>

namespace sendora {

namespace {
constexpr std::size_t kBatch = 16;
}  // namespace

FileRemover::~FileRemover() {
    Finish();
}

void FileRemover::Remove(std::string path, std::shared_ptr<const void> openFile) {
    std::unique_lock lock(m_mutex);
    if (m_finishing || m_cannotStart) return;  // the folder's removal takes the entry
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_cannotStart = true;
            return;
        }
    }
    m_pending.emplace_back(std::move(path), std::move(openFile));
    // Woken for a batch, not for every file: a wake-up costs about what one removal does.
    if (m_pending.size() < kBatch) return;
    lock.unlock();
    m_wake.notify_one();
}

void FileRemover::Finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

std::size_t FileRemover::Removed() const {
    std::lock_guard lock(m_mutex);
    return m_removed;
}

void FileRemover::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_finishing || !m_pending.empty(); });
        if (m_pending.empty()) return;  // finishing, and nothing is left
        std::deque<std::pair<std::string, std::shared_ptr<const void>>> batch;
        batch.swap(m_pending);
        lock.unlock();
        std::size_t removed = 0;
        for (auto& [path, openFile] : batch) {
            // Closed first: a file removed while open is kept on the file system's orphan
            // list until its last close, which costs more than removing a closed one.
            openFile.reset();
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        lock.lock();
        m_removed += removed;
    }
}

}  // namespace sendora
