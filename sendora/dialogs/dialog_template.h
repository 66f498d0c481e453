// Dialog templates: the .ui files give every control's place and size in dialog units, as the
// classic templates do; these helpers turn them into pixels with the dialog font's metrics and
// fill in the texts of the current language.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QDialog;
class QWidget;

namespace sendora {

struct DialogTemplate {
    int id = 0;         // 141, 2000, 2100 or 2150; names the texts "<id>.<control>"
    QSize sizeDu;       // the client area in dialog units
    int pointSize = 8;  // the template font's size
};

// The dialog font: the desktop's general font family (a Japanese one in Japanese) at the
// template's point size.
QFont DialogFont(int pointSize);

// Horizontal and vertical base units of a font in pixels: the average width of the Latin
// letters, rounded as the classic dialog manager rounds it, and the font's height.
QSize DialogBaseUnits(const QFont& font);

// A rectangle in dialog units in pixels: x * baseX / 4, y * baseY / 8, rounded.
QRect DialogUnitsToPixels(const QRect& du, QSize baseUnits);
QSize DialogUnitsToPixels(QSize du, QSize baseUnits);

// Sets the font, converts the geometry of every direct child from dialog units into pixels,
// fixes the dialog's size, and sets the caption and control texts of the current language.
// A widget whose property "staticIcon" is true keeps its place but takes the icon size.
void ApplyDialogTemplate(QDialog* dialog, const DialogTemplate& tpl);

// The control whose property "controlId" is `id`; null when there is none.
QWidget* FindControl(const QWidget* dialog, int id);

// Window text of a label, button or edit field; empty for anything else.
QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

// The first "%s" of `format` replaced by `argument` and every "%%" by "%"; other characters as
// they are. The argument is never read as a format, so a '%' in it is shown unchanged.
QString FormatWithOneString(const QString& format, const QString& argument);

}  // namespace sendora
