/*
 * Draws a push button with a picture and caption from three kinds of input: what SetImage stored,
 * the widget's state and its palette. Each paint event packs focus, down and enabled state into an
 * ItemState. DrawItem then lays out picture and text as Box values and paints face, picture,
 * caption and focus line in that order. The picture itself is looked up in the list again at every
 * paint, so the list must live as long as the button can be painted. Before SetImage is called the
 * picture size is 0 x 0 and only the face and caption appear.
 */
#include "sendora/dialogs/icon_button.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QVariant>

#include "sendora/dialogs/image_list.h"

namespace sendora {

namespace {

// Rectangles with exclusive right and bottom edges, so the arithmetic reads like the classic
// drawing code it follows.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    QRect ToQRect() const { return {left, top, right - left, bottom - top}; }
    // Nothing stops the edges from crossing: a box 6 wide deflated by 4 ends with left 4 and right
    // 2, a width of -2.
    void Deflate(int d) {
        left += d;
        top += d;
        right -= d;
        bottom -= d;
    }
    void Offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
};

// Halves are rounded before they are subtracted: a width of 25 in a box from 4 to 96 gives 50 - 12
// = 38, so 38 to 63. A size larger than the box sticks out on both sides.
Box CentredIn(const Box& c, int width, int height) {
    const int left = (c.left + c.right) / 2 - width / 2;
    const int top = (c.top + c.bottom) / 2 - height / 2;
    return {left, top, left + width, top + height};
}

// The embossed look of a disabled picture or caption: the shape in the highlight colour one
// pixel down and right, then in the shadow colour in place.
QImage Silhouette(const QImage& shape, QColor colour) {
    QImage result(shape.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.drawImage(0, 0, shape);
    // SourceIn keeps the alpha already in the result and replaces its colour, so the shape has to
    // be drawn before the fill.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(result.rect(), colour);
    return result;
}

}  // namespace

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
}

bool CIconButton::SetImage(const CImageList* list, int image, bool showText) {
    // An unset property converts to 0, which selects the layout with the picture at the left. The
    // property is read only here, so a later change needs another SetImage call.
    m_nVAlign = property("verticalAlignment").toUInt() & kAlignVCenter;
    const QImage* picture = list != nullptr ? list->Image(image) : nullptr;
    m_cxImage = picture != nullptr ? picture->width() : 0;
    m_cyImage = picture != nullptr ? picture->height() : 0;
    m_pImageList = list;
    m_nImage = image;
    m_bShowText = showText;
    update();
    return true;
}

void CIconButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawItem(painter, {hasFocus(), isDown(), !isEnabled()});
}

void CIconButton::DrawItem(QPainter& painter, const ItemState& state) {
    const QPalette& pal = palette();
    const Box item{0, 0, width(), height()};
    Box face = item;
    if (state.focus) {
        // The monochrome frame of the button that has the keyboard focus.
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen paints one column and row beyond the rectangle's size, hence the - 1: a
        // button 100 wide passes 99 and covers columns 0 to 99.
        painter.drawRect(
            QRect(face.left, face.top, face.right - face.left - 1, face.bottom - face.top - 1));
        face.Deflate(1);
    }

    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = face.ToQRect();
    // Focus is marked by the frame above and the dotted line below, so the style is not told of
    // it.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state |= state.pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (state.disabled) option.state &= ~QStyle::State_Enabled;
    if (m_crBack.isValid()) {
        painter.fillRect(option.rect, m_crBack);
    } else {
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }

    Box content = item;
    // The inset starts from the whole item, not from the face, so gaining focus does not shift the
    // picture or caption.
    content.Deflate(4);
    if (state.pressed) content.Offset(1, 1);

    QString caption;
    if (m_bShowText) caption = text();
    const bool hasText = !caption.isEmpty();
    int cx = 0;
    int cy = 0;
    if (hasText) {
        // Measured with its ampersand, as the caption is stored.
        const QFontMetrics metrics(font());
        cx = metrics.horizontalAdvance(caption);
        cy = metrics.height();
    }

    Box textBox = CentredIn(content, cx, cy);
    Box imageBox = CentredIn(content, m_cxImage, m_cyImage);
    if (m_nVAlign & kAlignTop) {
        textBox.top = content.top;
        // A caption taller than the content is cut at the content's lower edge.
        textBox.bottom = std::min(content.bottom, content.top + cy);
        imageBox.Offset(0, 6);
    } else if (m_nVAlign & kAlignBottom) {
        textBox.Offset(0, content.bottom - textBox.bottom);
        imageBox.Offset(0, -6);
    } else {
        // Only a captioned button has its picture moved to the left edge; without a caption it
        // stays centred.
        if (hasText) imageBox.Offset(content.left - imageBox.left, 0);
        // The centred caption moves right by half the picture width, but stays at least 2 pixels
        // clear of the picture. With content from 4 to 96 and a picture 16 wide, a caption of 40
        // starts at max(22, 30 + 8) = 38. One of 80 starts at max(22, 10 + 8) = 22 and is cut at
        // 96.
        const int left = std::max(content.left + 2 + m_cxImage, textBox.left + m_cxImage / 2);
        textBox.left = left;
        textBox.right = std::min(content.right, left + cx);
    }

    DrawImage(painter, {imageBox.left, imageBox.top}, state.disabled);

    if (hasText) {
        const QRect textRect = textBox.ToQRect();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine;
        painter.setFont(font());
        if (state.disabled) {
            // The light copy goes first so that the dark text covers it where the two overlap.
            painter.setPen(pal.color(QPalette::Light));
            painter.drawText(textRect.translated(1, 1), flags, caption);
            painter.setPen(pal.color(QPalette::Dark));
        } else {
            painter.setPen(pal.color(QPalette::ButtonText));
        }
        painter.drawText(textRect, flags, caption);
    }

    if (state.focus) {
        // Taken from the content box, so the line moves with the pressed offset.
        Box focus = content;
        focus.left -= 2;
        focus.top -= 2;
        QPen dotted(pal.color(QPalette::ButtonText), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(focus.left, focus.top, focus.right - focus.left - 1,
                               focus.bottom - focus.top - 1));
    }
}

void CIconButton::DrawImage(QPainter& painter, QPoint at, bool disabled) const {
    QImage picture;
    if (m_pImageList != nullptr) {
        if (const QImage* image = m_pImageList->Image(m_nImage)) picture = *image;
    }
    if (picture.isNull()) return;
    if (!disabled) {
        painter.drawImage(at, picture);
        return;
    }
    // The highlights vanish in the disabled look, as they do on a monochrome copy; every
    // other visible pixel carries the shape.
    const QRgb highlight = palette().color(QPalette::Light).rgb() & 0x00FFFFFFu;
    // Unpremultiplied pixels can be compared with the palette colour directly. Writing through
    // scanLine detaches the copy, so the list's own image is not changed.
    QImage shape = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < shape.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < shape.width(); ++x) {
            // Zero is fully transparent, which keeps the pixel out of both silhouettes.
            if (qAlpha(line[x]) == 0 || (line[x] & 0x00FFFFFFu) == highlight) line[x] = 0;
        }
    }
    painter.drawImage(at + QPoint(1, 1), Silhouette(shape, palette().color(QPalette::Light)));
    painter.drawImage(at, Silhouette(shape, palette().color(QPalette::Dark)));
}

}  // namespace sendora
