// The records that pass between the job and a printer's worker process, over pipes.
//
// Each record is framed: a 4-byte little-endian length, then that many bytes, the first of
// which names the record's kind and the rest its payload. Nothing in a payload (a member
// name with a line break, a queue name, any byte at all) can end a record early or begin
// another. A stream that breaks the framing is broken as a whole: nothing it carries after
// the fault is believed.
//
// Plain C++ without the rest of the program, so a fuzz harness can take it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sendora {

enum class RecordKind : std::uint8_t {
    Request = 'Q',   // job -> worker: what to serve (the printer's report as planned)
    Cancel = 'C',    // job -> worker: Cancel was pressed (or a signal came)
    Progress = 'P',  // worker -> job: percent, whether the printer is processing, file line
    Message = 'M',   // worker -> job: a message box the run shows
    Final = 'R',     // worker -> job: the printer's report after its run; the last record
};

// The largest record either side sends or takes: far above any report, far below what
// could hurt to hold.
inline constexpr std::size_t kMaxRecordBytes = 16u << 20;

// One framed record; the payload must leave room for the kind byte within kMaxRecordBytes.
std::string EncodeRecord(RecordKind kind, std::string_view payload);

struct Record {
    RecordKind kind = RecordKind::Request;
    std::string payload;
};

// Cuts a byte stream into records, however its bytes arrive (a record split anywhere, many
// records in one read).
class RecordReader {
  public:
    // Takes the next bytes of the stream. False once the stream is broken (a length of 0 or
    // above kMaxRecordBytes, an unknown kind); it then stays broken and yields nothing more.
    bool Feed(std::string_view bytes);
    // The next whole record, in order.
    std::optional<Record> Next();

    bool Broken() const { return m_broken; }
    // No part of a record is waiting for the rest of it.
    bool AtBoundary() const { return m_pending.size() == m_offset; }

  private:
    std::string m_pending;
    std::size_t m_offset = 0;  // start of the first record not yet taken
    bool m_broken = false;
};

// The job's side of a worker's stream: every record before the final one is passed on as it
// completes; the final record is kept. The worker's result is its one final record, taken
// only when the stream ended right after it; anything else (no final record, a second one,
// records or stray bytes after it, a broken stream) leaves no result.
class WorkerStream {
  public:
    // `onRecord` hears every progress and message record (never the final one).
    explicit WorkerStream(std::function<void(const Record&)> onRecord);

    void Feed(std::string_view bytes);
    // Called when the stream ended: the final record's payload, when there is a result.
    std::optional<std::string> FinalPayload() const;

  private:
    std::function<void(const Record&)> m_onRecord;
    RecordReader m_reader;
    std::optional<std::string> m_final;
    bool m_faulty = false;
};

// Progress payload: the row's percent, whether the printer holds all its data now, and the
// "Transferring NAME" line.
std::string EncodeProgress(unsigned percent, bool processing, std::string_view fileText);
struct ProgressRecord {
    unsigned percent = 0;
    bool processing = false;
    std::string fileText;
};
std::optional<ProgressRecord> DecodeProgress(std::string_view payload);

// Message payload: the icon (as the user interface numbers it, or kCauseIcon for a cause line
// of UserInterface::ShowCause) and the text.
inline constexpr std::uint8_t kCauseIcon = 0xFF;
std::string EncodeMessage(std::uint8_t icon, std::string_view text);
struct MessageRecord {
    std::uint8_t icon = 0;
    std::string text;
};
std::optional<MessageRecord> DecodeMessage(std::string_view payload);

}  // namespace sendora
