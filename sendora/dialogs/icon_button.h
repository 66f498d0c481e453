// The owner-drawn push button with a small picture left of its caption (the main dialog's
// Transfer button). The face comes from the current style; picture, caption, pressed offset,
// disabled look and focus marks are placed as the classic owner-drawn button places them.
#pragma once

#include <QColor>
#include <QPushButton>

namespace sendora {

class CImageList;

class CIconButton : public QPushButton {
    Q_OBJECT

  public:
    // Vertical alignment bits of the classic button style (0x0C00 of the style word).
    static constexpr unsigned kAlignTop = 0x0400;
    static constexpr unsigned kAlignBottom = 0x0800;
    static constexpr unsigned kAlignVCenter = 0x0C00;

    explicit CIconButton(QWidget* parent = nullptr);

    // Binds image `image` of `list` to the button and whether the caption is drawn beside it.
    // The list is not owned. Takes the image size from the list (0 x 0 when it has no such
    // image) and the vertical alignment from the "verticalAlignment" property (0 when unset).
    bool SetImage(const CImageList* list, int image, bool showText);

    int ImageWidth() const { return m_cxImage; }
    int ImageHeight() const { return m_cyImage; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct ItemState {
        bool focus = false;
        bool pressed = false;
        bool disabled = false;
    };
    void DrawItem(QPainter& painter, const ItemState& state);
    void DrawImage(QPainter& painter, QPoint at, bool disabled) const;

    int m_cxImage = 0;
    int m_cyImage = 0;
    unsigned m_nVAlign = 0;
    bool m_bShowText = true;
    const CImageList* m_pImageList = nullptr;
    int m_nImage = 0;
    QColor m_crBack;  // invalid: the style draws the face
};

}  // namespace sendora
