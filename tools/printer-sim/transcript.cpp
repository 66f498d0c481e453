/*
 * Writes time-stamped event lines to a file and renders byte runs as hex text for them.
 */
#include "transcript.h"

namespace printersim {

std::unique_ptr<FileTranscript> FileTranscript::Open(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write transcript " + path;
        return nullptr;
    }
    return std::unique_ptr<FileTranscript>(new FileTranscript(file));
}

// m_file is not null here: Open creates the object only after fopen succeeded.
FileTranscript::~FileTranscript() {
    std::fclose(m_file);
}

void FileTranscript::Note(std::string_view line) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    // The length is passed as the precision because a string_view need not end in a zero byte. An
    // elapsed 1500000 microseconds prints as 1.500000.
    std::fprintf(m_file, "%lld.%06lld %.*s\n", static_cast<long long>(elapsed / 1000000),
                 static_cast<long long>(elapsed % 1000000), static_cast<int>(line.size()),
                 line.data());
    std::fflush(m_file);
}

std::string HexBytes(std::span<const uint8_t> bytes, size_t limit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    const size_t shown = bytes.size() < limit ? bytes.size() : limit;
    // Three characters per byte cover two digits and a space, and four more the " ..." ending.
    text.reserve(shown * 3 + 4);
    for (size_t i = 0; i < shown; ++i) {
        if (i != 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    if (shown < bytes.size()) text += " ...";
    return text;
}

}  // namespace printersim
