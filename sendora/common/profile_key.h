// Where the application's profile lives in the HKEY_CURRENT_USER hive, and the names of the
// sections and entries the program uses: start-up and the dialogs keep their settings there
// (app/profile.h), and the connection reads the default printer from it.
#pragma once

#include <string>
#include <string_view>

namespace sendora {

// Sections and entries the program uses.
inline constexpr std::string_view kSectionPath = "Path";
inline constexpr std::string_view kEntryLastFilePath = "LastFilePath";  // last package sent
inline constexpr std::string_view kSectionSettings = "Settings";
inline constexpr std::string_view kEntryDefLmPrn = "DefLmPrn";  // default printer queue

// "Software\<company>\<application>".
std::string ProfileKeyPath(std::string_view company, std::string_view application);

// The program's own profile key: company string 10029, application name string 57344. Both
// texts are the same in every language, so the profile does not move with the locale.
std::string ApplicationProfileKeyPath();

}  // namespace sendora
