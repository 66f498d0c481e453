/*
 * Recolours an indexed image by rewriting its colour table, then cuts it into button images with a
 * transparent face. LoadSysColorImages drives the rest: palette to map, map to bitmap, bitmap to
 * list. The order of SysColorMap must match kSourceGreys, since both are read with the same index.
 */
#include "sendora/dialogs/sys_color_bitmap.h"

#include "sendora/dialogs/image_list.h"

namespace sendora {

namespace {

// The strip's greys, compared without the alpha byte.
constexpr std::array<QRgb, 4> kSourceGreys = {0x000000u, 0x808080u, 0xC0C0C0u, 0xFFFFFFu};

}  // namespace

SysColorMap SysColorsFromPalette(const QPalette& palette) {
    return {palette.color(QPalette::ButtonText).rgb(), palette.color(QPalette::Dark).rgb(),
            palette.color(QPalette::Button).rgb(), palette.color(QPalette::Light).rgb()};
}

QImage MapSysColors(const QImage& source, const SysColorMap& map) {
    if (source.isNull() || source.colorCount() == 0 || source.depth() == 1) return source;
    QImage result = source;
    QList<QRgb> table = result.colorTable();
    for (QRgb& entry : table) {
        for (std::size_t i = 0; i < kSourceGreys.size(); ++i) {
            if ((entry & 0x00FFFFFFu) == kSourceGreys[i]) {
                entry = map[i] | 0xFF000000u;
                // Stops at the first match, so a new colour that equals a later grey is not mapped
                // again.
                break;
            }
        }
    }
    result.setColorTable(table);
    return result;
}

QImage LoadSysColorBitmap(const SysColorMap& map, const QString& path) {
    const QImage source(path);
    if (source.isNull()) return {};
    return MapSysColors(source, map);
}

bool LoadSysColorImages(CImageList* list, const QPalette& palette, const QString& path) {
    if (list == nullptr) return false;
    list->DeleteImages();
    const SysColorMap map = SysColorsFromPalette(palette);
    const QImage bitmap = LoadSysColorBitmap(map, path);
    if (bitmap.isNull() || bitmap.height() == 0) return false;
    // A 64 by 16 strip gives 4 images of 16 by 16; one narrower than its height gives 0 and must
    // stop before the division below.
    const int count = bitmap.width() / bitmap.height();
    if (count < 1) return false;
    if (!list->Create({bitmap.width() / count, bitmap.height()})) return false;
    // Light grey has become map[2] by now, so that is the colour to mask.
    list->AddMasked(bitmap, QColor::fromRgb(map[2]));
    return true;
}

}  // namespace sendora
