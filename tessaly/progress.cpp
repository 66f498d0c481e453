#include "tessaly/progress.h"

namespace tessaly {

std::uint32_t Progress::Percent(std::uint32_t done) const {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(done) * 100u / m_size);
}

}  // namespace tessaly
