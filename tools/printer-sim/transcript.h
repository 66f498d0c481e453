// A record of what passed on the wire, one line per event, for people reading a failed run.
#ifndef PRINTER_SIM_TRANSCRIPT_H
#define PRINTER_SIM_TRANSCRIPT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace printersim {

class Transcript {
  public:
    virtual ~Transcript() = default;
    virtual void Note(std::string_view line) = 0;
};

// Lines as "SECONDS.MICROS TEXT", seconds since the simulator started; "<-" marks bytes from
// the host, "->" bytes to it. Each line is flushed, so the file is complete at any moment.
class FileTranscript final : public Transcript {
  public:
    static std::unique_ptr<FileTranscript> Open(const std::string& path, std::string* error);
    ~FileTranscript() override;
    void Note(std::string_view line) override;

  private:
    explicit FileTranscript(std::FILE* file) : m_file(file) {}
    std::FILE* m_file;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// "1b 69 46 53", cut after limit bytes with " ...".
std::string HexBytes(std::span<const uint8_t> bytes, size_t limit = 128);

}  // namespace printersim

#endif
