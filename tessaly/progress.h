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

    // floor(done * 100 / size), exact for every 32-bit size.
    std::uint32_t Percent(std::uint32_t done) const;

    // Reports done bytes; false when the caller asked to stop. Without a callback, never stops.
    bool GoOn(std::uint32_t done) const {
        return m_callback == nullptr || m_callback(Percent(done)) != 0;
    }

  private:
    TrProgressCallback m_callback;
    std::uint32_t m_size;
};

}  // namespace tessaly

#endif
