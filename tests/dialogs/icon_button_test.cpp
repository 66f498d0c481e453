// The Transfer button's picture under light and dark palettes: greys mapped to the button
// colours, the face showing through the light grey, the pressed offset, the disabled look.
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "sendora/dialogs/icon_button.h"
#include "sendora/dialogs/image_list.h"
#include "sendora/dialogs/main_window.h"
#include "sendora/dialogs/sys_color_bitmap.h"

namespace dialogs_test {
namespace {

using sendora::CIconButton;
using sendora::CImageList;

// Sets the same colours in all three groups, so a button that is never shown, and so never active,
// draws with the same colours as an active one. The disabled group gets the normal text colour
// too, which the disabled-button test relies on.
QPalette Palette(QColor text, QColor dark, QColor face, QColor light) {
    QPalette palette;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Dark, dark);
        palette.setColor(group, QPalette::Button, face);
        palette.setColor(group, QPalette::Light, light);
        palette.setColor(group, QPalette::Window, face);
    }
    return palette;
}

const QPalette kLight = Palette(Qt::black, QColor(128, 128, 128), QColor(236, 236, 236), Qt::white);
// The light palette maps black, 0x808080 and white to themselves, so only this one shows that
// those greys are replaced: black becomes 0xF0F0F0, 0x808080 becomes 0x141414 and white becomes
// 0x5A5A5A.
const QPalette kDark =
    Palette(QColor(240, 240, 240), QColor(20, 20, 20), QColor(53, 53, 53), QColor(90, 90, 90));

// The strip is 256 pixels wide and 16 high, which makes sixteen images of 16 x 16 side by side.
// Image n starts at x = 16 * n, so image 5 covers x = 80 to 95.
TEST(IconButtonTest, TheStripIsSixteenImagesInTheFourGreys) {
    sendora::InitDialogResources();
    const QImage strip(sendora::kBitmap200Path);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.size(), QSize(256, 16));
    EXPECT_EQ(strip.format(), QImage::Format_Indexed8);
    EXPECT_EQ(strip.colorCount(), 256);
    // Image 5 uses every mapped grey.
    std::set<QRgb> used;
    for (int y = 0; y < 16; ++y)
        for (int x = 80; x < 96; ++x) used.insert(strip.pixel(x, y) & 0xFFFFFF);
    // Because image 5 holds all four greys, the mapping test below, which uses the same image,
    // reaches each of its grey branches.
    for (QRgb grey : {0x000000u, 0x808080u, 0xC0C0C0u, 0xFFFFFFu}) EXPECT_TRUE(used.count(grey));
}

// Compares image 5 of the loaded list with the same pixels of the untouched strip, so list pixel
// (x, y) belongs to strip pixel (80 + x, y). A fresh list for each palette keeps the first
// palette's images out of the second round.
TEST(IconButtonTest, GreysBecomeTheButtonColoursAndTheFaceBecomesTransparent) {
    sendora::InitDialogResources();
    for (const QPalette& palette : {kLight, kDark}) {
        const QImage source(sendora::kBitmap200Path);
        CImageList list;
        ASSERT_TRUE(sendora::LoadSysColorImages(&list, palette));
        ASSERT_EQ(list.GetImageCount(), 16);
        EXPECT_EQ(list.ImageSize(), QSize(16, 16));
        const QImage& image = *list.Image(5);
        int checked = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The mask drops the alpha byte, so the value can be compared with the plain RGB
                // constants below.
                const QRgb original = source.pixel(80 + x, y) & 0xFFFFFF;
                const QRgb mapped = image.pixel(x, y);
                if (original == 0xC0C0C0) {
                    // Only the alpha counts here; the colour left under a fully transparent pixel
                    // does not matter.
                    EXPECT_EQ(qAlpha(mapped), 0);
                } else if (original == 0x000000) {
                    EXPECT_EQ(mapped & 0xFFFFFF,
                              palette.color(QPalette::ButtonText).rgb() & 0xFFFFFF);
                } else if (original == 0x808080) {
                    EXPECT_EQ(mapped & 0xFFFFFF, palette.color(QPalette::Dark).rgb() & 0xFFFFFF);
                } else if (original == 0xFFFFFF) {
                    EXPECT_EQ(mapped & 0xFFFFFF, palette.color(QPalette::Light).rgb() & 0xFFFFFF);
                } else {
                    EXPECT_EQ(mapped & 0xFFFFFF, original);  // accent colours stay
                }
                ++checked;
            }
        }
        EXPECT_EQ(checked, 256);
    }
}

// A failed load returns false and adds no images. SetImage still returns true for index 5 of the
// empty list, and the button then reports a picture of 0 x 0. The list is declared before the
// button, so it is destroyed after it.
TEST(IconButtonTest, AMissingBitmapLeavesTheListEmptyAndTheButtonWithoutAPicture) {
    CImageList list;
    EXPECT_FALSE(sendora::LoadSysColorImages(&list, kLight, ":/no/such/bitmap.bmp"));
    EXPECT_EQ(list.GetImageCount(), 0);
    CIconButton button;
    EXPECT_TRUE(button.SetImage(&list, 5, true));
    EXPECT_EQ(button.ImageWidth(), 0);
    EXPECT_EQ(button.ImageHeight(), 0);
}

// The same button drawn twice, with the same palette, caption and state, so that the two images
// can be compared pixel by pixel to see what the picture changes.
struct Rendered {
    QImage withPicture;
    QImage withoutPicture;
};

// Draws the button into an image without showing it. The list is static and loaded again on each
// call, so loading has to replace the old images: if it appended, index 5 would still give the
// first palette's picture and the dark checks would fail.
Rendered Render(const QPalette& palette, bool pressed, bool enabled = true) {
    sendora::InitDialogResources();
    static CImageList list;
    static CImageList empty;
    EXPECT_TRUE(sendora::LoadSysColorImages(&list, palette));
    Rendered result;
    for (CImageList* source : {&list, &empty}) {
        CIconButton button;
        button.setPalette(palette);
        button.setText("&Transfer");
        button.resize(110, 28);
        button.setEnabled(enabled);
        button.setDown(pressed);
        button.SetImage(source, 5, true);
        // The second pass ends with an index far beyond the sixteen images in the filled list, so
        // the comparison image also depends on an out-of-range index giving no picture.
        if (source == &empty) button.SetImage(&list, 99, true);  // no such image: no picture
        QImage image(button.size(), QImage::Format_ARGB32);
        // The background is filled first because a new QImage holds undefined pixels; any spot the
        // button leaves unpainted is then equal in both images.
        image.fill(Qt::magenta);
        button.render(&image);
        (source == &list ? result.withPicture : result.withoutPicture) = image;
    }
    return result;
}

// Where the picture sits: the light-grey pixels show the face as it is without a picture, and
// the black pixels carry the button text colour.
void ExpectPictureAt(const Rendered& r, const QPalette& palette, QPoint origin) {
    // The strip can be opened here without InitDialogResources, because the Rendered argument
    // comes from Render, which has already called it.
    const QImage source(sendora::kBitmap200Path);
    int transparent = 0;
    int text = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb original = source.pixel(80 + x, y) & 0xFFFFFF;
            const QPoint at = origin + QPoint(x, y);
            if (original == 0xC0C0C0) {
                EXPECT_EQ(r.withPicture.pixel(at), r.withoutPicture.pixel(at)) << x << "," << y;
                ++transparent;
            } else if (original == 0x000000) {
                EXPECT_EQ(r.withPicture.pixel(at) & 0xFFFFFF,
                          palette.color(QPalette::ButtonText).rgb() & 0xFFFFFF)
                    << x << "," << y;
                ++text;
            }
        }
    }
    // Lower bounds on the number of pixels compared, so the checks above cannot pass merely
    // because few or no pixels matched a branch.
    EXPECT_GT(transparent, 50);
    EXPECT_GT(text, 30);
}

TEST(IconButtonTest, RenderedUnderLightAndDarkPalettesWithThePressedOffset) {
    for (const QPalette& palette : {kLight, kDark}) {
        // 110 x 28: content 4..106 x 4..24; the picture's left edge is the content's, its top
        // the content's centre less half its height.
        const QPoint up(4, (4 + 24) / 2 - 8);
        // `up` works out as (4, 6), so strip pixel (80, 0) is looked for at (4, 6), and at (5, 7)
        // when the button is pressed. The picture's bottom row, y = 21 or 22, stays inside the
        // content.
        ExpectPictureAt(Render(palette, false), palette, up);
        ExpectPictureAt(Render(palette, true), palette, up + QPoint(1, 1));
    }
}

TEST(IconButtonTest, TheCaptionIsDrawnRightOfThePictureInTheTextColour) {
    const Rendered r = Render(kLight, false);
    const QRgb textColour = kLight.color(QPalette::ButtonText).rgb();
    // Starts at the image width, which no pixel can have, so an unchanged value means that no
    // caption pixel was found.
    int leftmost = r.withPicture.width();
    // The scan begins at x = 22, past the picture, whose black pixels would otherwise count as
    // caption. Only exact matches count, so softened glyph edges are passed over.
    for (int y = 0; y < r.withPicture.height(); ++y)
        for (int x = 22; x < r.withPicture.width() - 4; ++x)
            if (r.withPicture.pixel(x, y) == textColour) leftmost = std::min(leftmost, x);
    // Caption pixels exist, all right of the picture (content left 4 + 2 + 16).
    EXPECT_LT(leftmost, r.withPicture.width());
    EXPECT_GE(leftmost, 22);
}

// The palette's disabled text colour is the same black as the normal one, so a button that simply
// drew its caption with the palette colour would fail; the disabled look has to change the colours
// itself. The comparison includes alpha, and qRgb gives a fully opaque value.
TEST(IconButtonTest, ADisabledButtonShowsNeitherTheTextColourNorTheAccents) {
    const Rendered r = Render(kLight, false, false);
    const QRgb textColour = kLight.color(QPalette::ButtonText).rgb();
    const QRgb blue = qRgb(0, 64, 224);
    for (int y = 0; y < r.withPicture.height(); ++y) {
        for (int x = 0; x < r.withPicture.width(); ++x) {
            EXPECT_NE(r.withPicture.pixel(x, y), blue);
            EXPECT_NE(r.withPicture.pixel(x, y), textColour) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace dialogs_test
