/*
 * Finds the INI file, reads one replacement text from it and passes that text to the caller's
 * setter, with a warning first when it is too long. The variants without a path argument look up
 * CustomMessageIniPath on each call and forward to the ones ending in From. A file or key that is
 * missing gives an empty text, and the setter is then not called.
 */
#include "sendora/app/custom_message.h"

#include "platform/system_root.h"
#include "sendora/app/ini_file.h"
#include "sendora/common/path_functions.h"
#include "sendora/resources/string_table.h"

namespace sendora {

std::string CustomMessageIniPath() {
    std::string besideProgram;
    const PathResult program = GetProgramPath();
    if (program.ok()) {
        besideProgram = GetFolderPart(program.path);
        besideProgram += '/';
        besideProgram += kIniFileName;
        // A path over the limit is dropped, so the last return cannot hand it out; the system
        // folder is still tried.
        if (besideProgram.size() > kMaxPathBytes) {
            besideProgram.clear();
        } else if (PathExists(besideProgram)) {
            return besideProgram;
        }
    }
    // An installed program cannot be given a file in /usr/bin; the system's configuration
    // folder holds it there.
    std::string configured = (platform::SystemRoot() / kIniFileName).string();
    if (configured.size() <= kMaxPathBytes && PathExists(configured)) {
        return configured;
    }
    // This path may name no file; ReadCustomMessageFrom checks again and then returns an empty
    // message.
    return besideProgram;
}

CustomMessage ReadCustomMessageFrom(const std::string& iniPath, std::string_view key,
                                    unsigned limit) {
    CustomMessage message;
    if (iniPath.empty() || !PathExists(iniPath)) {
        return message;
    }
    IniRead read =
        GetPrivateProfileString(iniPath, kIniSectionMsg, key, {}, kCustomMessageBufferSize);
    // The limit counts bytes, not characters, and reaching it is enough: with limit 200, 199 bytes
    // pass and 200 set the flag. The count never exceeds 259, so a limit above that would never
    // trigger.
    message.overLimit = read.count >= limit;
    message.text = std::move(read.text);
    return message;
}

CustomMessage ReadCustomMessage(std::string_view key, unsigned limit) {
    return ReadCustomMessageFrom(CustomMessageIniPath(), key, limit);
}

void ApplyCustomMessageFrom(const std::string& iniPath, std::string_view key, unsigned limit,
                            UserInterface& ui,
                            const std::function<void(const std::string&)>& setText) {
    const CustomMessage message = ReadCustomMessageFrom(iniPath, key, limit);
    // Being over the limit only adds the warning; the text is still applied uncut below, once
    // ShowMessage has returned.
    if (message.overLimit) {
        ui.ShowMessage(LoadString(ids::kIniTextTooLong), MsgIcon::Exclamation, MsgButtons::Ok);
    }
    if (!message.text.empty() && setText) {
        setText(message.text);
    }
}

void ApplyCustomMessage(std::string_view key, unsigned limit, UserInterface& ui,
                        const std::function<void(const std::string&)>& setText) {
    ApplyCustomMessageFrom(CustomMessageIniPath(), key, limit, ui, setText);
}

}  // namespace sendora
