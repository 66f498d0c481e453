// The texts of the user interface, taken from the program's string tables.
#pragma once

#include <QString>
#include <string_view>

namespace sendora {

// Message text `id` of the current language as a QString ("" when the table lacks it).
QString UiString(unsigned id);

// A dialog template's text, keyed "<template>.<control>" (see the string table).
QString DialogText(std::string_view key);
QString DialogText(const QString& key);

// "Lumetta Sendora": the caption of every window and message box.
QString AppDisplayName();

bool IsJapaneseUi();

}  // namespace sendora
