// The application's profile: a few per-user settings kept in the HKEY_CURRENT_USER hive under
// Software\<company>\<application>, one subkey per section and one text value per entry.
// Every value has a default; a missing or unreadable store changes nothing but the defaults.
#pragma once

#include <string>
#include <string_view>

#include "sendora/common/profile_key.h"

namespace sendora {

class Profile {
  public:
    // The profile under Software\<company>\<application>.
    Profile(std::string company, std::string application);

    // The program's own profile (ApplicationProfileKeyPath).
    static Profile ForApplication();

    // "Software\<company>\<application>".
    std::string KeyPath() const;

    // The text of `entry` in `section`; `defaultValue` when the key or the value is missing,
    // is not text, or the hive cannot be read.
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue = {}) const;

    // Stores `value` as the text of `entry` in `section`, creating the keys as needed.
    // False when the hive cannot be written (the reason in *error when given).
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value, std::string* error = nullptr) const;

    // The named settings.
    std::string LastFilePath() const;
    bool SetLastFilePath(std::string_view path, std::string* error = nullptr) const;
    std::string DefaultPrinter() const;

  private:
    struct KeyPathTag {};
    Profile(KeyPathTag, std::string keyPath);

    std::string m_keyPath;
};

}  // namespace sendora
