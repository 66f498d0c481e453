/*
 * Converts the string tables' UTF-8 texts to QStrings; the QString overload of DialogText encodes
 * its key and calls the other.
 */
#include "sendora/dialogs/ui_text.h"

#include "sendora/resources/string_table.h"

namespace sendora {

QString UiString(unsigned id) {
    return QString::fromStdString(LoadString(id));
}

QString DialogText(std::string_view key) {
    return QString::fromStdString(LoadDialogText(key));
}

QString DialogText(const QString& key) {
    // Must outlive the call below, because the view only points into its bytes.
    const QByteArray utf8 = key.toUtf8();
    return DialogText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString AppDisplayName() {
    const QString name = UiString(ids::kAppName);
    return name.isEmpty() ? QStringLiteral("Lumetta Sendora") : name;
}

bool IsJapaneseUi() {
    return CurrentLanguage() == Language::Japanese;
}

}  // namespace sendora
