/*
 * Lays out a dialog whose .ui geometry is in dialog units and fills in its texts.
 * ApplyDialogTemplate drives the work: it picks the font, measures base units from it, then
 * converts each direct child that is not a window and looks up its text by a key built from the
 * template id. The font must come first, because the pixel sizes depend on its metrics. Controls
 * are identified by dynamic properties set on the widgets, which FindControl also searches.
 */
#include "sendora/dialogs/dialog_template.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include "sendora/dialogs/ui_text.h"

namespace sendora {

namespace {

// Rounds to nearest with halves away from zero, for a positive denominator: 7 * 6 / 4 is (42 + 2)
// / 4 = 11, and -7 gives -11. The product is 64-bit so that it cannot overflow int.
int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

QString JapaneseFamily() {
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& preferred : {QStringLiteral("Noto Sans CJK JP"),
                                     QStringLiteral("Noto Sans JP"), QStringLiteral("IPAGothic")}) {
        if (families.contains(preferred)) return preferred;
    }
    // Falls back to whichever Japanese family is listed first; an empty result makes DialogFont
    // keep the system family.
    return families.isEmpty() ? QString() : families.first();
}

}  // namespace

QFont DialogFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (IsJapaneseUi()) {
        const QString family = JapaneseFamily();
        if (!family.isEmpty()) font.setFamily(family);
    }
    font.setPointSize(pointSize);
    return font;
}

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the width of 52 letters by 26 gives twice the average, so adding 1 and halving
    // rounds it: 338 pixels give 13, then 7 for an average of 6.5.
    const int baseX = (alphabetWidth / 26 + 1) / 2;
    return {qMax(1, baseX), qMax(1, metrics.height())};
}

QRect DialogUnitsToPixels(const QRect& du, QSize baseUnits) {
    const int left = MulDivRounded(du.x(), baseUnits.width(), 4);
    const int top = MulDivRounded(du.y(), baseUnits.height(), 8);
    // The far edges are converted, not the width and height, so controls that touch in dialog
    // units still touch in pixels. With a base width of 7, x 2 and width 1 give edges 4 and 5, one
    // pixel wide, where converting the width alone would give 2.
    const int right = MulDivRounded(du.x() + du.width(), baseUnits.width(), 4);
    const int bottom = MulDivRounded(du.y() + du.height(), baseUnits.height(), 8);
    return {left, top, qMax(1, right - left), qMax(1, bottom - top)};
}

QSize DialogUnitsToPixels(QSize du, QSize baseUnits) {
    return {MulDivRounded(du.width(), baseUnits.width(), 4),
            MulDivRounded(du.height(), baseUnits.height(), 8)};
}

// Call once, after the children exist. The geometry is overwritten in place, so a second call
// would scale pixels as if they were dialog units.
void ApplyDialogTemplate(QDialog* dialog, const DialogTemplate& tpl) {
    const QFont font = DialogFont(tpl.pointSize);
    dialog->setFont(font);
    const QSize base = DialogBaseUnits(font);
    // The system icon size: 32 pixels at 96 dots per inch, as static icons show it.
    const int iconSize = MulDivRounded(32, qMax(96, dialog->logicalDpiX()), 96);
    const QString prefix = QString::number(tpl.id) + QLatin1Char('.');

    const auto children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // A child that is a window of its own is not part of this layout and keeps its geometry.
        if (child->isWindow()) continue;
        QRect pixels = DialogUnitsToPixels(child->geometry(), base);
        if (child->property("staticIcon").toBool()) pixels.setSize({iconSize, iconSize});
        child->setGeometry(pixels);

        QString key;
        const QVariant id = child->property("controlId");
        if (id.isValid()) key = prefix + QString::number(id.toInt());
        const QVariant textKey = child->property("textKey");
        // A textKey replaces the key made from controlId. In template 2150, controlId 5 looks up
        // "2150.5", while a textKey "x" looks up "2150.x".
        if (textKey.isValid()) key = prefix + textKey.toString();
        if (!key.isEmpty()) {
            const QString text = DialogText(key);
            // With no text for the key, the control keeps what the .ui file gave it; the caption
            // below is treated the same way.
            if (!text.isEmpty()) SetControlText(child, text);
        }
    }
    const QString caption = DialogText(prefix + QStringLiteral("caption"));
    if (!caption.isEmpty()) dialog->setWindowTitle(caption);
    dialog->setFixedSize(DialogUnitsToPixels(tpl.sizeDu, base));
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (dialog == nullptr) return nullptr;
    // This search goes through nested widgets too, unlike the direct-children pass in
    // ApplyDialogTemplate.
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        const QVariant value = child->property("controlId");
        // Without the validity test, a widget lacking the property would convert to 0 and match id
        // 0.
        if (value.isValid() && value.toInt() == id) return child;
    }
    return nullptr;
}

QString ControlText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    return {};
}

void SetControlText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // File names and INI texts are shown as they are, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    }
}

QString FormatWithOneString(const QString& format, const QString& argument) {
    QString result;
    bool argumentUsed = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            // Only the first "%s" is consumed; a later one falls through and is copied. "%s: 100%%
            // %s" with "a%sb" gives "a%sb: 100% %s", because the inserted text is not scanned
            // again.
            if (next == QLatin1Char('s') && !argumentUsed) {
                result += argument;
                argumentUsed = true;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

}  // namespace sendora
