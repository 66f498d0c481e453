// The button image strip (resource 200) recoloured for the current palette: its four greys are
// replaced by the palette's button colours, so the pictures blend with the button face under
// any colour scheme, light or dark.
#pragma once

#include <QImage>
#include <QPalette>
#include <QString>
#include <array>

namespace sendora {

class CImageList;

inline const QString kBitmap200Path = QStringLiteral(":/sendora/images/toolbar200.bmp");

// The colours the strip's black, dark grey, light grey and white become, in that order.
using SysColorMap = std::array<QRgb, 4>;

// Button text, button shadow (Dark), button face (Button) and button highlight (Light).
SysColorMap SysColorsFromPalette(const QPalette& palette);

// `source` with the map applied to its colour table. An image without a colour table (or
// with 1 bit per pixel) comes back unchanged; a null image stays null.
QImage MapSysColors(const QImage& source, const SysColorMap& map);

// Bitmap 200 from the resources with the map applied; null when it cannot be loaded.
QImage LoadSysColorBitmap(const SysColorMap& map, const QString& path = kBitmap200Path);

// Rebuilds `list` from bitmap 200: square images (height by height), the face colour made
// transparent. False when the bitmap cannot be loaded; the list is then empty.
bool LoadSysColorImages(CImageList* list, const QPalette& palette,
                        const QString& path = kBitmap200Path);

}  // namespace sendora
