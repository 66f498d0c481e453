#include "sendora/supervision/worker_channel.h"

#include <utility>

namespace sendora {

namespace {

constexpr std::size_t kLengthBytes = 4;

bool KnownKind(std::uint8_t kind) {
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::Request:
        case RecordKind::Cancel:
        case RecordKind::Progress:
        case RecordKind::Message:
        case RecordKind::Final:
            return true;
    }
    return false;
}

}  // namespace

std::string EncodeRecord(RecordKind kind, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size() + 1);
    std::string record;
    record.reserve(kLengthBytes + length);
    for (int shift = 0; shift < 32; shift += 8) {
        record += static_cast<char>((length >> shift) & 0xFF);
    }
    record += static_cast<char>(kind);
    record += payload;
    return record;
}

bool RecordReader::Feed(std::string_view bytes) {
    if (m_broken) return false;
    // Taken records are dropped only now, so a read of many records costs one move.
    if (m_offset > 0) {
        m_pending.erase(0, m_offset);
        m_offset = 0;
    }
    m_pending += bytes;
    return true;
}

std::optional<Record> RecordReader::Next() {
    if (m_broken) return std::nullopt;
    const std::size_t left = m_pending.size() - m_offset;
    if (left < kLengthBytes) return std::nullopt;
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_pending[m_offset + i]))
                  << (8 * i);
    }
    if (length == 0 || length > kMaxRecordBytes) {
        m_broken = true;
        return std::nullopt;
    }
    if (left == kLengthBytes) return std::nullopt;  // the kind has not come yet
    const auto kind = static_cast<std::uint8_t>(m_pending[m_offset + kLengthBytes]);
    if (!KnownKind(kind)) {
        m_broken = true;
        return std::nullopt;
    }
    if (left - kLengthBytes < length) return std::nullopt;
    Record record;
    record.kind = static_cast<RecordKind>(kind);
    record.payload = m_pending.substr(m_offset + kLengthBytes + 1, length - 1);
    m_offset += kLengthBytes + length;
    return record;
}

WorkerStream::WorkerStream(std::function<void(const Record&)> onRecord)
    : m_onRecord(std::move(onRecord)) {}

void WorkerStream::Feed(std::string_view bytes) {
    if (m_faulty) return;
    m_reader.Feed(bytes);
    while (std::optional<Record> record = m_reader.Next()) {
        if (m_final.has_value()) {
            m_faulty = true;  // nothing may follow the final record
            return;
        }
        if (record->kind == RecordKind::Final) {
            m_final = std::move(record->payload);
        } else if (record->kind == RecordKind::Progress || record->kind == RecordKind::Message) {
            if (m_onRecord) m_onRecord(*record);
        } else {
            m_faulty = true;  // the job's own kinds never come from a worker
            return;
        }
    }
    if (m_reader.Broken()) m_faulty = true;
}

std::optional<std::string> WorkerStream::FinalPayload() const {
    if (m_faulty || m_reader.Broken() || !m_reader.AtBoundary()) return std::nullopt;
    return m_final;
}

std::string EncodeProgress(unsigned percent, bool processing, std::string_view fileText) {
    std::string payload;
    payload += static_cast<char>(percent > 100 ? 100 : percent);
    payload += static_cast<char>(processing ? 1 : 0);
    payload += fileText;
    return payload;
}

std::optional<ProgressRecord> DecodeProgress(std::string_view payload) {
    if (payload.size() < 2) return std::nullopt;
    const auto percent = static_cast<unsigned char>(payload[0]);
    const auto processing = static_cast<unsigned char>(payload[1]);
    if (percent > 100 || processing > 1) return std::nullopt;
    return ProgressRecord{percent, processing == 1, std::string(payload.substr(2))};
}

std::string EncodeMessage(std::uint8_t icon, std::string_view text) {
    std::string payload(1, static_cast<char>(icon));
    payload += text;
    return payload;
}

std::optional<MessageRecord> DecodeMessage(std::string_view payload) {
    if (payload.empty()) return std::nullopt;
    return MessageRecord{static_cast<std::uint8_t>(payload[0]), std::string(payload.substr(1))};
}

}  // namespace sendora
