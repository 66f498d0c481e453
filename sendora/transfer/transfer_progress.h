// What the progress dialog shows while a run sends: the overall percentage, the name of the
// file being sent, whether Cancel may be pressed, and the switch to "Printer is processing."
// when the last byte has gone out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sendora {

// Names longer than this many characters are cut and "..." appended.
inline constexpr std::size_t kDisplayNameMaxChars = 32;

class TransferJob;

// The progress of `job`, called on the worker thread inside TRSendFileEx (through the driver
// callback below) and once on the user-interface thread when the dialog opens. `percent` is
// the driver's percentage of the current file. Updates the job's open view and returns 0 to
// stop the transfer (no view, nothing to send, a percentage above 100, or Cancel pressed) and
// 1 to go on. While "Printer is processing." is shown it returns 1 without looking at Cancel:
// the data is all sent by then.
std::int32_t OnTransferProgress(TransferJob& job, std::uint32_t percent);

// The driver's progress callback (TrProgressCallback). The driver passes no context, so the
// sending thread names its job with a ProgressCallbackScope around the driver call; without
// one the callback answers 0 (stop).
std::int32_t OnTransferProgress(std::uint32_t percent);

// Makes `job` the one the driver callback reports to on this thread, for the scope's life.
class ProgressCallbackScope {
  public:
    explicit ProgressCallbackScope(TransferJob& job);
    ~ProgressCallbackScope();
    ProgressCallbackScope(const ProgressCallbackScope&) = delete;
    ProgressCallbackScope& operator=(const ProgressCallbackScope&) = delete;

  private:
    TransferJob* m_previous;
};

// The overall percentage: floor((floor(percent * currentFileBytes / 100) + doneBytes) * 100
// / totalBytes), without overflow. totalBytes must not be 0. May exceed 100 when the counts
// disagree; the caller decides what to do then.
std::uint64_t OverallPercent(std::uint32_t percent, std::uint32_t currentFileBytes,
                             std::uint64_t doneBytes, std::uint64_t totalBytes);

// The name shown for a printer file: leading '~' removed; more than 32 characters (UTF-8
// characters, so a multi-byte character is never split) cut to 32 with "..." appended; then
// the escape tokens of member names decoded.
std::string MakeDisplayName(std::string_view fileName);

// A path's file name without folder and extension: the text after the last '/' or '\', up to
// its last '.' ("/tmp/VPK1/~~Layout.VX3" gives "~~Layout").
std::string GetFileBaseName(std::string_view path);

}  // namespace sendora
