/*
 * Hands out process-wide numbers and keeps the current one per thread; a snapshot built while
 * another applies takes no number and ends nothing.
 */
#include "platform/description_snapshot.h"

#include <atomic>

namespace platform {
namespace {

// Starts at 1 because 0 means no snapshot.
std::atomic<std::uint64_t> g_nextSnapshot{1};
thread_local std::uint64_t t_current = 0;

}  // namespace

DescriptionSnapshot::DescriptionSnapshot() {
    if (t_current == 0) {
        // Relaxed order is enough: only uniqueness matters.
        t_current = g_nextSnapshot.fetch_add(1, std::memory_order_relaxed);
        m_outermost = true;
    }
}

DescriptionSnapshot::~DescriptionSnapshot() {
    if (m_outermost) t_current = 0;
}

std::uint64_t DescriptionSnapshot::Current() {
    return t_current;
}

DescriptionSnapshotPause::DescriptionSnapshotPause() : m_interrupted(t_current != 0) {
    t_current = 0;
}

DescriptionSnapshotPause::~DescriptionSnapshotPause() {
    if (m_interrupted) t_current = g_nextSnapshot.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform
