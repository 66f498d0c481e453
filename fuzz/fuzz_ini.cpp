// The INI reader: any text as Sendora.ini; the first bytes pick the buffer size and the key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sendora/app/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t bufferSize = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const char* key : {"MainMsg", "SubMsg"}) {
        const sendora::IniRead read = sendora::FindIniValue(text, "MSG", key, "", bufferSize);
        const std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
        if (read.count > room || read.text.size() != read.count) std::abort();
    }
    return 0;
}
