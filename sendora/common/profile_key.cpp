#include "sendora/common/profile_key.h"

#include "sendora/resources/string_table.h"

namespace sendora {

std::string ProfileKeyPath(std::string_view company, std::string_view application) {
    return "Software\\" + std::string(company) + "\\" + std::string(application);
}

std::string ApplicationProfileKeyPath() {
    return ProfileKeyPath(LoadString(ids::kCompanyName, Language::English),
                          LoadString(ids::kAppName, Language::English));
}

}  // namespace sendora
