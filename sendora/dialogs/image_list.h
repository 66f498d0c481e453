// A list of equally sized images cut from one strip, with a mask colour made transparent:
// the image list the icon buttons draw from.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <vector>

namespace sendora {

class CImageList {
  public:
    // Sets the image size and empties the list; false for an empty size.
    bool Create(QSize imageSize);
    void DeleteImages() { m_images.clear(); }

    // Cuts `strip` into images of the list's size, left to right, and appends them. Pixels of
    // `maskColour` become transparent. Returns the number of images added.
    int AddMasked(const QImage& strip, QColor maskColour);

    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    QSize ImageSize() const { return m_imageSize; }
    // The image at `index` (ARGB32), or null for an index outside the list.
    const QImage* Image(int index) const;

  private:
    QSize m_imageSize;
    std::vector<QImage> m_images;
};

}  // namespace sendora
