// Instruction texts an administrator can replace through "Sendora.ini" beside the program
// (or, for an installed program, in /etc/lumetta-sendora):
// section "MSG", key "MainMsg" for the main dialog (control 1010) and "SubMsg" for the simple
// dialog (control 1011). The file is read afresh each time a dialog opens and never written.
//
// The dialogs use it like this, before they become visible:
//
//     ApplyCustomMessage(kMainMsgKey, kMainMsgLimit, ui,
//                        [&](const std::string& text) { label->setText(...text...); });
//
// or read the result with ReadCustomMessage and act on it themselves.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "sendora/common/user_interface.h"

namespace sendora {

inline constexpr std::string_view kIniFileName = "Sendora.ini";
inline constexpr std::string_view kIniSectionMsg = "MSG";
inline constexpr std::string_view kMainMsgKey = "MainMsg";
inline constexpr unsigned kMainMsgLimit = 200;
inline constexpr std::string_view kSubMsgKey = "SubMsg";
inline constexpr unsigned kSubMsgLimit = 80;
// The value is read into a buffer of 260 bytes: at most 259 bytes of text.
inline constexpr std::size_t kCustomMessageBufferSize = 260;

struct CustomMessage {
    // The text read (at most 259 bytes, not cut to the limit). Empty: keep the template text.
    std::string text;
    // The text is as long as the limit or longer: show warning 101 before applying it.
    bool overLimit = false;
};

// The INI file's path: "Sendora.ini" in the program's folder when it is there, else in the
// system root (/etc/lumetta-sendora) when it is there, else the program's folder's path.
// Empty when neither exists and the program's path cannot be had or is too long.
std::string CustomMessageIniPath();

// The text of `key` in section "MSG" of the file at `iniPath`; nothing when the file is
// missing. `limit` decides overLimit (count >= limit).
CustomMessage ReadCustomMessageFrom(const std::string& iniPath, std::string_view key,
                                    unsigned limit);

// ReadCustomMessageFrom on CustomMessageIniPath().
CustomMessage ReadCustomMessage(std::string_view key, unsigned limit);

// The whole rule: reads the text; when it is over the limit shows message 101 through `ui`
// (exclamation icon, OK); then, when the text is not empty, passes the whole text to setText.
// `iniPath` defaults to CustomMessageIniPath().
void ApplyCustomMessage(std::string_view key, unsigned limit, UserInterface& ui,
                        const std::function<void(const std::string&)>& setText);
void ApplyCustomMessageFrom(const std::string& iniPath, std::string_view key, unsigned limit,
                            UserInterface& ui,
                            const std::function<void(const std::string&)>& setText);

}  // namespace sendora
