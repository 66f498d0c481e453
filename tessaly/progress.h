// The progress callback of the file transfers.
#ifndef TESSALY_PROGRESS_H
#define TESSALY_PROGRESS_H

#include <cstdint>

#include "tessaly/tessaly.h"

namespace tessaly {

class Progress {
  public:
    // size must not be 0 (the transfers refuse an empty file before they start).
    Progress(TrProgressCallback callback, std::uint32_t size)
        : m_callback(callback), m_size(size) {}

    // floor(done * 100 / size), exact for every 32-bit size. Called per chunk, so the range
    // of done that gives the last percentage is kept and only a done outside it divides.
    std::uint32_t Percent(std::uint32_t done) const {
        if (done < m_from || done >= m_below) Recompute(done);
        return m_percent;
    }

    // Reports done bytes; false when the caller asked to stop. Without a callback, never stops.
    bool GoOn(std::uint32_t done) const {
        return m_callback == nullptr || m_callback(Percent(done)) != 0;
    }

  private:
    void Recompute(std::uint32_t done) const;

    TrProgressCallback m_callback;
    std::uint32_t m_size;
    // m_percent for every done in [m_from, m_below); empty until the first call.
    mutable std::uint32_t m_percent = 0;
    mutable std::uint64_t m_from = 1;
    mutable std::uint64_t m_below = 0;
};

}  // namespace tessaly

#endif
