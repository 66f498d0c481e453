#include "sendora/app/cmd_line_info.h"

#include <utility>

#include "platform/ascii.h"

namespace sendora {

CCmdLineInfo::CCmdLineInfo(std::vector<std::string> args) : m_args(std::move(args)) {}

void CCmdLineInfo::ParseParam(const char* pszParam, bool bFlag, bool /*bLast*/) {
    const std::string_view param = pszParam != nullptr ? pszParam : "";
    // The base behaviour: the first plain argument names the file; flags it does not know of
    // (all of them, here) change nothing.
    if (!bFlag && m_strFileName.empty()) {
        m_strFileName = std::string(param);
    }
    if (bFlag && platform::EqualsIgnoreAsciiCase(param, "trn")) {
        m_strFileName = m_args.size() > 2 ? m_args[2] : std::string();
        m_strOption = m_args.size() > 1 ? m_args[1] : std::string();
    }
}

}  // namespace sendora
