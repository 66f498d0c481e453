/*
 * Cuts picture strips into equally sized images with a transparent background; Create sets the
 * size that AddMasked needs, and Image hands out pointers into the list.
 */
#include "sendora/dialogs/image_list.h"

namespace sendora {

bool CImageList::Create(QSize imageSize) {
    m_images.clear();
    if (imageSize.isEmpty()) return false;
    m_imageSize = imageSize;
    return true;
}

int CImageList::AddMasked(const QImage& strip, QColor maskColour) {
    if (m_imageSize.isEmpty() || strip.isNull() || strip.height() < m_imageSize.height()) return 0;
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = maskColour.rgb() & 0x00FFFFFFu;
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The mask is compared without alpha, and a match becomes fully transparent.
            if ((line[x] & 0x00FFFFFFu) == mask) line[x] = 0;
        }
    }
    // Leftover columns are dropped: a strip 50 wide with 16-pixel images gives 3.
    const int count = argb.width() / m_imageSize.width();
    for (int i = 0; i < count; ++i) {
        m_images.push_back(
            argb.copy(i * m_imageSize.width(), 0, m_imageSize.width(), m_imageSize.height()));
    }
    return count;
}

const QImage* CImageList::Image(int index) const {
    if (index < 0 || index >= GetImageCount()) return nullptr;
    // The pointer refers into the vector, so a later Create or AddMasked can invalidate it.
    return &m_images[static_cast<std::size_t>(index)];
}

}  // namespace sendora
