#include "tessaly/progress.h"

namespace tessaly {

void Progress::Recompute(std::uint32_t done) const {
    const std::uint64_t size = m_size;
    m_percent = static_cast<std::uint32_t>(static_cast<std::uint64_t>(done) * 100u / size);
    // The least done giving p is ceil(p * size / 100).
    m_from = (m_percent * size + 99) / 100;
    m_below = ((m_percent + 1) * size + 99) / 100;
}

}  // namespace tessaly
