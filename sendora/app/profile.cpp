/*
 * Keeps each setting as a text value in the current user's registry hive, in a key formed from the
 * profile's path and the section name. Every call opens or creates that key afresh and holds no
 * settings in memory. Reading turns any failure into the default, whereas writing reports it to
 * the caller.
 */
#include "sendora/app/profile.h"

#include <utility>

#include "platform/registry.h"

namespace sendora {

Profile::Profile(std::string company, std::string application)
    : m_keyPath(ProfileKeyPath(company, application)) {}

// The tag selects this constructor for a path that is already complete; the public one builds the
// path from its two names.
Profile::Profile(KeyPathTag, std::string keyPath) : m_keyPath(std::move(keyPath)) {}

Profile Profile::ForApplication() {
    return Profile(KeyPathTag{}, ApplicationProfileKeyPath());
}

std::string Profile::KeyPath() const {
    return m_keyPath;
}

std::string Profile::GetProfileString(std::string_view section, std::string_view entry,
                                      std::string_view defaultValue) const {
    platform::RegKey key;
    const std::string path = KeyPath() + "\\" + std::string(section);
    std::string text;
    // The query runs only if the key opened. A stored empty text is returned as such and does not
    // bring in the default.
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, path, platform::RegView::Default,
                               key) != platform::RegResult::Ok ||
        key.QueryString(entry, text) != platform::RegResult::Ok) {
        return std::string(defaultValue);
    }
    return text;
}

bool Profile::WriteProfileString(std::string_view section, std::string_view entry,
                                 std::string_view value, std::string* error) const {
    platform::RegKey key;
    const std::string path = KeyPath() + "\\" + std::string(section);
    if (platform::RegKey::Create(platform::RegRoot::CurrentUser, path, platform::RegView::Default,
                                 key, error) != platform::RegResult::Ok) {
        return false;
    }
    const platform::RegResult result = key.SetString(entry, value, error);
    if (result != platform::RegResult::Ok) {
        // A text already in *error is kept; the general wording only fills an empty one.
        if (error != nullptr && error->empty()) {
            *error = platform::RegResultText(result);
        }
        return false;
    }
    return true;
}

std::string Profile::LastFilePath() const {
    // No default is passed, so a path never stored and an empty one look alike to the caller.
    return GetProfileString(kSectionPath, kEntryLastFilePath);
}

bool Profile::SetLastFilePath(std::string_view path, std::string* error) const {
    return WriteProfileString(kSectionPath, kEntryLastFilePath, path, error);
}

std::string Profile::DefaultPrinter() const {
    return GetProfileString(kSectionSettings, kEntryDefLmPrn);
}

}  // namespace sendora
