/*
 * Plays the printer's side of the protocol on one connection, without touching a socket or a
 * clock. Feed takes raw bytes and, by m_state, gathers commands, headers and chunk lengths in
 * m_piece or file data in m_transfer; a completed piece goes to its handler, which queues replies
 * for TakeEmissions. The caller also reports silence through OnQuiet, after the time QuietNoticeMs
 * gives. Replies pass through Answer or AnswerBytes, where an injected fault may change, delay or
 * suppress them, and the Outcome decides whether a transfer goes on. Files, mode and faults live
 * in the PrinterState and outlast the connection.
 */
#include "protocol_machine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "list_entry.h"

namespace printersim {
namespace {

// Caps the room reserved up front, since the length comes from the host's header and can be close
// to 4 GiB. A longer file still fits, but the vector then has to grow as data comes.
constexpr uint64_t kMaxReserveBytes = 1ull << 30;
// With a store folder, data is written to it in blocks of this size (or at the file's end).
constexpr size_t kFolderBlockBytes = 1u << 20;

// DescribeFault writes KIND@STEP, so the part after the '@' names the step: "refuse@header" gives
// "header". The kind in the temporary Fault does not matter.
std::string StepText(const Step& step) {
    Fault fault;
    fault.step = step;
    const std::string text = DescribeFault(fault);
    return text.substr(text.find('@') + 1);
}

std::string FaultText(FaultKind kind, const Step& step) {
    Fault fault;
    fault.kind = kind;
    fault.step = step;
    return DescribeFault(fault);
}

std::string ReplyText(const Reply& reply) {
    return "ack=" + std::to_string(reply[kAckOffset]) +
           " window=" + std::to_string(ReadLe32(reply, kWindowOffset)) + " | " + HexBytes(reply);
}

// What the host may send or ask for next. With a window of 16384 and 20000 bytes remaining this
// gives 16384, then 3616, then 0. The smaller value is at most window, so the cast loses nothing.
uint32_t Grant(uint32_t window, uint64_t remaining) {
    return static_cast<uint32_t>(std::min<uint64_t>(window, remaining));
}

bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

ProtocolMachine::ProtocolMachine(PrinterState& printer, Transcript* transcript)
    : m_printer(printer), m_transcript(transcript) {}

void ProtocolMachine::Note(const std::string& line) {
    if (m_transcript != nullptr) m_transcript->Note(line);
}

void ProtocolMachine::Emit(std::vector<uint8_t> bytes, uint32_t delayMs) {
    Emission emission;
    emission.bytes = std::move(bytes);
    emission.delayMs = delayMs;
    m_emissions.push_back(std::move(emission));
}

// The closing emission is queued behind replies already waiting, so those come first. Closed is
// final: a second call does nothing, Feed ignores further bytes, and handlers test for Closed
// before they go back to Idle so as not to undo it.
void ProtocolMachine::CloseLine(const std::string& why) {
    if (m_state == State::Closed) return;
    Note("-- close: " + why);
    Emission emission;
    emission.closeAfter = true;
    m_emissions.push_back(std::move(emission));
    m_state = State::Closed;
}

std::vector<Emission> ProtocolMachine::TakeEmissions() {
    return std::exchange(m_emissions, {});
}

// Takes any split of the byte stream: half a length field or several commands at once. With
// copyLater, file data is only noted as views into the caller's buffer, which must stay unchanged
// until FlushCopies has copied it.
void ProtocolMachine::Feed(std::span<const uint8_t> bytes, bool copyLater) {
    const auto& config = m_printer.config;
    bool dropAfter = false;
    if (config.dropAfterBytes &&
        (m_printer.dropAfterBytesFired < config.faultTimes || config.repeatFaults)) {
        // Bytes still let in before the planned drop; the min keeps the subtraction from wrapping
        // once the limit is passed. With a limit of 1000 and 900 bytes in, 100 are allowed, so a
        // feed of 150 is cut to 100. Those are still handled, and any replies they earn are queued
        // before the close.
        const uint64_t allowed =
            *config.dropAfterBytes - std::min(*config.dropAfterBytes, m_bytesIn);
        if (bytes.size() >= allowed) {
            bytes = bytes.first(static_cast<size_t>(allowed));
            dropAfter = true;
        }
    }
    m_bytesIn += bytes.size();

    while (!bytes.empty() && m_state != State::Closed) {
        size_t used = 0;
        switch (m_state) {
            case State::Idle:
                used = FeedIdle(bytes);
                break;
            // After a chunk length that breaks the window there is no telling data from lengths,
            // so all input is thrown away until OnQuiet reports a silent line.
            case State::Resync:
                m_discarded += bytes.size();
                used = bytes.size();
                break;
            case State::SendChunkData: {
                // Stops at the chunk's end, because the bytes after it are the next chunk length
                // or a new command.
                used = std::min<size_t>(bytes.size(), m_transfer.chunkLeft);
                if (copyLater) {
                    m_transfer.dataToCopy.push_back(bytes.first(used));
                } else {
                    FlushCopies();  // keeps the data in wire order
                    m_transfer.data.insert(m_transfer.data.end(), bytes.begin(),
                                           bytes.begin() + static_cast<long>(used));
                }
                m_transfer.chunkLeft -= static_cast<uint32_t>(used);
                m_transfer.windowLeft -= static_cast<uint32_t>(used);
                m_transfer.done += used;
                // A window may come as several chunks, such as 10000 and 6384 for 16384.
                // OnSendChunkLength refuses a chunk larger than windowLeft, so the window can only
                // run out together with a chunk, and testing it here is enough.
                if (m_transfer.chunkLeft == 0) {
                    if (m_transfer.windowLeft == 0) {
                        OnSendWindowComplete();
                    } else {
                        m_state = State::SendChunkLength;
                        m_piece.clear();
                        m_pieceWanted = 4;
                    }
                }
                break;
            }
            case State::Closed:
                break;
            default:
                // The remaining states gather a piece of m_pieceWanted bytes, over several feeds
                // if need be. OnPieceComplete may raise m_pieceWanted and leave m_piece in place,
                // in which case the next pass goes on filling it.
                used = Collect(bytes, m_pieceWanted);
                if (m_piece.size() == m_pieceWanted) OnPieceComplete();
                break;
        }
        bytes = bytes.subspan(used);
    }

    if (dropAfter && m_state != State::Closed) {
        ++m_printer.dropAfterBytesFired;
        CloseLine("fault drop after " + std::to_string(*config.dropAfterBytes) + " bytes");
    }
}

void ProtocolMachine::FlushCopies() {
    auto& pieces = m_transfer.dataToCopy;
    if (pieces.empty()) return;
    size_t bytes = 0;
    // The sizes are summed first so that the vector is resized once. The new bytes hold no defined
    // value until the loop below has written them, so both loops must cover the same pieces.
    for (const auto piece : pieces) bytes += piece.size();
    size_t at = m_transfer.data.size();
    m_transfer.data.resize(at + bytes);  // no zero fill: DataBytes
    for (const auto piece : pieces) {
        std::memcpy(m_transfer.data.data() + at, piece.data(), piece.size());
        at += piece.size();
    }
    pieces.clear();
}

size_t ProtocolMachine::Collect(std::span<const uint8_t> bytes, size_t wanted) {
    // Takes only what the piece lacks and leaves the rest to the caller. wanted must not be below
    // m_piece.size(), or the unsigned subtraction wraps.
    const size_t take = std::min(bytes.size(), wanted - m_piece.size());
    m_piece.insert(m_piece.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
    return take;
}

// Looks for a command in bytes that may hold anything. An incomplete command stays in m_piece for
// the next feed, and whatever cannot begin one is counted in m_discarded.
size_t ProtocolMachine::FeedIdle(std::span<const uint8_t> bytes) {
    size_t used = 0;
    while (used < bytes.size()) {
        if (m_piece.empty()) {
            const auto escape =
                std::find(bytes.begin() + static_cast<long>(used), bytes.end(), kEscape);
            const size_t at = static_cast<size_t>(escape - bytes.begin());
            m_discarded += at - used;
            used = at;
            if (used == bytes.size()) break;
        }
        used += Collect(bytes.subspan(used), kCommandLength);
        if (m_piece.size() < kCommandLength) break;
        if (m_piece[1] == kCommandI && m_piece[2] == kCommandF) {
            const uint8_t letter = m_piece[3];
            // Returns right after the dispatch because the state may have changed: the bytes that
            // follow can belong to a header or a list request, and Feed has to route them anew.
            m_piece.clear();
            Dispatch(letter);
            return used;
        }
        // Not a command: drop bytes up to the next escape byte and look again from there.
        const auto next = std::find(m_piece.begin() + 1, m_piece.end(), kEscape);
        // A command can begin inside a false start. If the four bytes are escape, escape,
        // kCommandI, kCommandF, only the first is dropped and the other three wait for their
        // letter. Without another escape byte, next is the end and all four go.
        m_discarded += static_cast<uint64_t>(next - m_piece.begin());
        m_piece.erase(m_piece.begin(), next);
    }
    return used;
}

// A chunk length is four bytes long, just like a command. The two chunk length handlers ask this
// first, so a host that gives up a transfer and starts a new command is understood.
bool ProtocolMachine::IsCommandPrefix() const {
    return m_piece.size() == kCommandLength && m_piece[0] == kEscape && m_piece[1] == kCommandI &&
           m_piece[2] == kCommandF;
}

// Reached from FeedIdle and from the chunk length handlers, so it clears m_piece and goes to Idle
// itself. Letters that need more input then set both a state and m_pieceWanted; the two belong
// together, since Feed collects by them.
void ProtocolMachine::Dispatch(uint8_t letter) {
    // Discarded bytes are reported once, ahead of the next command, rather than feed by feed.
    if (m_discarded != 0) {
        Note("<- discarded " + std::to_string(m_discarded) + " bytes outside any command");
        m_discarded = 0;
    }
    const uint8_t command[] = {kEscape, kCommandI, kCommandF, letter};
    if (Noting()) {
        const char shown = (letter >= 0x20 && letter < 0x7F) ? static_cast<char>(letter) : '?';
        Note(std::string("<- command ") + shown + " | " + HexBytes(command));
    }
    m_piece.clear();
    m_state = State::Idle;
    switch (letter) {
        case kLetterInit:
            break;
        case kLetterStatus:
            AnswerStatus();
            break;
        case kLetterModeChange:
            AnswerModeChange();
            break;
        case kLetterRestart:
            Restart();
            break;
        case kLetterSend:
            m_state = State::SendHeader;
            m_pieceWanted = 4;
            break;
        case kLetterReceive:
            m_state = State::ReceiveRequest;
            m_pieceWanted = 4;
            break;
        case kLetterList:
        case kLetterListEx:
            // Carries listEx over to AnswerList. One more byte is awaited, but its value is not
            // looked at, and OnQuiet answers the list even if it does not come.
            m_transfer = Transfer{};
            m_transfer.listEx = letter == kLetterListEx;
            m_state = State::ListTail;
            m_pieceWanted = 1;
            break;
        case kLetterDelete:
            m_state = State::DeleteEntry;
            m_pieceWanted = 2;
            break;
        default:
            Note("-- unknown command ignored");
            break;
    }
}

// Runs when m_piece has reached m_pieceWanted. Each case either raises m_pieceWanted to wait for
// more or uses up the piece; leaving both as they are would stall Feed, which could then collect
// nothing.
void ProtocolMachine::OnPieceComplete() {
    switch (m_state) {
        case State::ListTail:
            AnswerList();
            break;
        case State::DeleteEntry:
            // Byte 1 is the length of the whole entry: 64 means 62 more bytes. The size test keeps
            // the complete entry from being measured a second time. A length of 2 or less finishes
            // at once, and FinishDelete refuses one below 2.
            if (m_piece.size() == 2 && m_piece[1] > 2) {
                m_pieceWanted = m_piece[1];
            } else {
                FinishDelete();
            }
            break;
        case State::SendHeader:
        case State::ReceiveRequest: {
            // The first four bytes are looked at alone: four zero bytes where a header belongs
            // are a ChunkLength of 0, sent when the host gave up before the header.
            if (m_piece.size() == 4) {
                if (AllZero(m_piece)) {
                    Note("<- chunk length 0 before the header: the host ended the request");
                    m_piece.clear();
                    m_state = State::Idle;
                } else {
                    m_pieceWanted = kFixedHeaderLength;
                }
                break;
            }
            // With 64 bytes in and a length byte of 128, another 64 are awaited; on the next call
            // the size is no longer 64 and the header is finished. A length outside 64..128 is not
            // waited for, and the finishing methods refuse it.
            const size_t headerLength = m_piece[1];
            if (m_piece.size() == kFixedHeaderLength && headerLength > kFixedHeaderLength &&
                headerLength <= kMaxHeaderLength) {
                m_pieceWanted = headerLength;
                break;
            }
            if (m_state == State::SendHeader) {
                FinishSendHeader();
            } else {
                FinishReceiveRequest();
            }
            break;
        }
        case State::SendChunkLength:
            OnSendChunkLength();
            break;
        case State::ReceiveChunkLength:
            OnReceiveChunkLength();
            break;
        default:
            break;
    }
}

// How long a silence must last before OnQuiet should be called, or nothing where silence means
// nothing. A host may pause between commands or chunks for as long as it likes, and also inside
// chunk data; elsewhere, a request that has begun is judged after settleMs.
std::optional<uint32_t> ProtocolMachine::QuietNoticeMs() const {
    switch (m_state) {
        case State::Idle:
        case State::SendChunkLength:
        case State::ReceiveChunkLength:
            if (m_piece.empty()) return std::nullopt;
            return m_printer.config.settleMs;
        case State::ListTail:
        case State::DeleteEntry:
        case State::SendHeader:
        case State::ReceiveRequest:
        case State::Resync:
            return m_printer.config.settleMs;
        default:
            return std::nullopt;
    }
}

// The fewest bytes that must still come before the window's reply is due, if the transfer goes on.
// With 16384 left and one byte of a length field in, that is 16384 + 3 = 16387. Splitting the
// window into more chunks adds four bytes for each further length.
uint64_t ProtocolMachine::BytesBeforeReply() const {
    switch (m_state) {
        case State::SendChunkData:
            return m_transfer.windowLeft;
        case State::SendChunkLength:
            return m_transfer.windowLeft + (m_pieceWanted - m_piece.size());
        default:
            return 0;
    }
}

// Decides what a piece that stopped short means. Some requests are answered with what has come,
// others are dropped without a reply, and the state ends at Idle unless the line was closed.
void ProtocolMachine::OnQuiet() {
    switch (m_state) {
        case State::Idle:
            m_discarded += m_piece.size();
            m_piece.clear();
            break;
        case State::ListTail:
            AnswerList();
            break;
        case State::DeleteEntry:
            Note("<- incomplete delete entry (" + std::to_string(m_piece.size()) + " bytes)");
            // Forces a length of 0, whatever had arrived, so that FinishDelete refuses the entry
            // and the host gets a reply instead of silence.
            m_piece.resize(2, 0);
            m_piece[1] = 0;
            FinishDelete();
            break;
        case State::SendHeader:
        case State::ReceiveRequest:
            if (m_piece.size() >= kFixedHeaderLength) {
                // The host sent a fixed-size header whose length byte claims an extension.
                m_piece.resize(kFixedHeaderLength);
                // Only the piece is cut to 64 bytes; its length byte keeps the larger value, which
                // still passes the range check in the finishing methods.
                if (m_state == State::SendHeader) {
                    FinishSendHeader();
                } else {
                    FinishReceiveRequest();
                }
            } else {
                Note("<- incomplete header dropped (" + std::to_string(m_piece.size()) + " bytes)");
                m_piece.clear();
                m_state = State::Idle;
            }
            break;
        case State::SendChunkLength:
        case State::ReceiveChunkLength:
            // No reply is sent: the host broke off inside a length field, and the printer simply
            // waits for the next command.
            AbandonTransfer("incomplete chunk length");
            m_state = State::Idle;
            break;
        case State::Resync:
            Note("<- line quiet again after discarding " + std::to_string(m_discarded) + " bytes");
            m_discarded = 0;
            m_state = State::Idle;
            break;
        default:
            break;
    }
    m_piece.clear();
}

// A snapshot of the printer as it is now. Handlers that store or delete a file must call it again
// afterwards, or the reply would carry the old file count.
ReplyFields ProtocolMachine::BaseFields() const {
    ReplyFields fields;
    fields.productId = m_printer.config.productId;
    fields.mode = m_printer.mode;
    fields.storedFiles = static_cast<uint16_t>(m_printer.store.Count());
    if (m_printer.config.offline) fields.flags |= kFlagOffline;
    return fields;
}

// Asking may use up one of the fault's times. Most handlers therefore refuse a bad request without
// asking, which saves the fault for a request that would have succeeded.
std::optional<FaultKind> ProtocolMachine::Strike(const Step& step, const Step* alsoStep) {
    return m_printer.faults.Strike(step, alsoStep);
}

// Sends a reply with the given fault applied. Sent means the host gets the proper reply, perhaps
// late, and a transfer may go on; Aborted means the caller must end it, even where some bytes went
// out. alsoStep only changes the name shown in the transcript.
ProtocolMachine::Outcome ProtocolMachine::Answer(const Step& step, const Step* alsoStep,
                                                 Reply reply, std::optional<FaultKind> fault) {
    const std::string stepText = StepText(alsoStep != nullptr ? *alsoStep : step);
    if (!fault) {
        if (Noting()) Note("-> reply " + stepText + " " + ReplyText(reply));
        Emit(std::vector<uint8_t>(reply.begin(), reply.end()));
        return Outcome::Sent;
    }
    Note("-- fault " + FaultText(*fault, step));
    switch (*fault) {
        case FaultKind::Refuse:
            reply[kAckOffset] = m_printer.config.refuseValue;
            WriteLe32(reply, kWindowOffset, 0);
            break;
        case FaultKind::ZeroWindow:
            WriteLe32(reply, kWindowOffset, 0);
            break;
        // Returns early, since the common ending below would send the whole reply.
        case FaultKind::Short:
            Note("-> reply " + stepText + " cut short | " +
                 HexBytes(std::span<const uint8_t>(reply).first(kReplyLength / 2)));
            Emit(std::vector<uint8_t>(reply.begin(), reply.begin() + kReplyLength / 2));
            return Outcome::Aborted;
        case FaultKind::Garble:
            reply = GarbleReply(reply);
            break;
        case FaultKind::Stall:
            // A stall with a duration only delays the emission, so the machine moves on as if
            // nothing had happened. Without one, no bytes are queued and the line stays open for
            // later commands.
            if (m_printer.config.stallMs) {
                if (Noting()) Note("-> reply " + stepText + " (held back) " + ReplyText(reply));
                Emit(std::vector<uint8_t>(reply.begin(), reply.end()), *m_printer.config.stallMs);
                return Outcome::Sent;
            }
            Note("-- reply " + stepText + " withheld");
            return Outcome::Aborted;
        case FaultKind::Drop:
            CloseLine("fault " + FaultText(*fault, step));
            return Outcome::Aborted;
    }
    // Refuse, ZeroWindow and Garble arrive here: a full reply goes out, but one that gives the
    // host no leave to continue.
    if (Noting()) Note("-> reply " + stepText + " " + ReplyText(reply));
    Emit(std::vector<uint8_t>(reply.begin(), reply.end()));
    return Outcome::Aborted;
}

// The counterpart of Answer for a list, which is raw bytes without an ackFlag or a window. Unlike
// Answer it asks for the fault itself.
ProtocolMachine::Outcome ProtocolMachine::AnswerBytes(const Step& step,
                                                      std::vector<uint8_t> bytes) {
    const auto fault = Strike(step);
    if (fault) {
        Note("-- fault " + FaultText(*fault, step));
        switch (*fault) {
            case FaultKind::Short:
                // At least one byte goes out. An empty list of 2 bytes is cut to 1, and a list
                // with one 64-byte entry is cut from 66 to 33.
                bytes.resize(std::max<size_t>(1, bytes.size() / 2));
                break;
            case FaultKind::Garble: {
                // The start value is fixed, so the same list is scrambled the same way each time.
                // The first step gives 60 * 29 + 83 = 1823, which is 0x1F in eight bits. Setting
                // the lowest bit keeps the mask from being 0, so each byte really changes.
                uint8_t noise = 0x3C;
                for (auto& byte : bytes) {
                    noise = static_cast<uint8_t>(noise * 29 + 83);
                    byte ^= static_cast<uint8_t>(noise | 0x01);
                }
                break;
            }
            case FaultKind::Stall:
                if (m_printer.config.stallMs) {
                    Note("-> " + StepText(step) + " (held back) " + std::to_string(bytes.size()) +
                         " bytes | " + HexBytes(bytes, 34));
                    Emit(std::move(bytes), *m_printer.config.stallMs);
                    return Outcome::Sent;
                }
                Note("-- " + StepText(step) + " withheld");
                return Outcome::Aborted;
            case FaultKind::Drop:
                CloseLine("fault " + FaultText(*fault, step));
                return Outcome::Aborted;
            // Refuse and ZeroWindow have no field to alter here, so the bytes go out as they are.
            default:
                break;
        }
    }
    if (Noting()) {
        Note("-> " + StepText(step) + " " + std::to_string(bytes.size()) + " bytes | " +
             HexBytes(bytes, 34));
    }
    Emit(std::move(bytes));
    return fault ? Outcome::Aborted : Outcome::Sent;
}

void ProtocolMachine::AnswerStatus() {
    ReplyFields fields = BaseFields();
    // An offline printer still answers a status, with an ackFlag of 0 and no window. Planned
    // status faults strike in that case too.
    fields.ackFlag = m_printer.config.offline ? 0 : 1;
    fields.windowSize = m_printer.config.offline ? 0 : m_printer.config.window;
    const Step step{StepKind::Status, 0};
    Answer(step, nullptr, BuildReply(fields), Strike(step));
}

// A restart has no reply. A fault there is a printer that hangs up without restarting (drop),
// one that goes mute and keeps the line (stall), or one that sends an unasked reply of that
// kind before it restarts.
void ProtocolMachine::Restart() {
    const Step step{StepKind::Restart, 0};
    const auto fault = Strike(step);
    // Neither case resets the mode. A stall here ignores stallMs: no reply is queued, and the
    // state stays Idle with the line open.
    if (fault == FaultKind::Drop || fault == FaultKind::Stall) {
        Note("-- fault " + FaultText(*fault, step));
        if (fault == FaultKind::Drop) CloseLine("fault " + FaultText(*fault, step));
        return;
    }
    // Built before the mode is reset, so this reply still shows the old mode; the close is queued
    // behind it.
    if (fault) Answer(step, nullptr, BuildReply(BaseFields()), fault);
    m_printer.mode = 0;
    CloseLine("restart");
}

void ProtocolMachine::AnswerModeChange() {
    const Step step{StepKind::ModeChange, 0};
    ReplyFields fields = BaseFields();
    if (m_printer.config.offline) {
        Note("-- mode change refused: offline");
        fields.ackFlag = 0;
        Answer(step, nullptr, BuildReply(fields), std::nullopt);
        return;
    }
    const auto fault = Strike(step);
    // The mode changes only when the host will get a good reply, at once or after a limited stall.
    // FinishDelete and OnSendWindowComplete follow the same rule, so an injected failure leaves
    // the printer as it was.
    if (!fault || (*fault == FaultKind::Stall && m_printer.config.stallMs)) m_printer.mode = 1;
    // BaseFields was taken before the change, so the mode has to be copied again.
    fields.mode = m_printer.mode;
    Answer(step, nullptr, BuildReply(fields), fault);
}

void ProtocolMachine::AnswerList() {
    const size_t entryLength = m_transfer.listEx ? kEntryLengthEx : kEntryLength;
    const auto files = m_printer.store.Files();
    // The list opens with a 16-bit count, so no more entries than that can be announced.
    const size_t count = std::min<size_t>(files.size(), 0xFFFF);
    std::vector<uint8_t> bytes(2);
    WriteLe16(bytes, 0, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        AppendListEntry(*files[i], entryLength, bytes);
        if (const auto claim = m_printer.config.listClaimBytes) {
            // The entry just appended ends at the end of bytes. For the first 64-byte entry the
            // size is 66 and at is 2, so the claim overwrites bytes 10 and 18 onwards: the entry's
            // receive size and its data byte count.
            const size_t at = bytes.size() - entryLength;
            WriteLe32(bytes, at + 8, *claim);
            WriteLe32(bytes, at + 16, *claim);
        }
    }
    // Set before the answer, because a drop fault moves the state to Closed and that must stand.
    m_state = State::Idle;
    m_piece.clear();
    AnswerBytes(Step{StepKind::List, 0}, std::move(bytes));
}

// Answers each delete entry, refused or not. Byte 0 names the slot and byte 1 gives the length;
// the remaining bytes are not compared with the stored file.
void ProtocolMachine::FinishDelete() {
    const std::vector<uint8_t> entry = std::exchange(m_piece, {});
    m_state = State::Idle;
    if (Noting())
        Note("<- delete entry " + std::to_string(entry.size()) + " bytes | " + HexBytes(entry));
    const Step step{StepKind::Delete, 0};
    ReplyFields fields = BaseFields();
    fields.ackFlag = 0;
    if (m_printer.config.offline) {
        Note("-- delete refused: offline");
    } else if (entry.size() < 2 || entry[1] < 2) {
        Note("-- delete refused: entry too short");
    } else if (!m_printer.store.Has(entry[0])) {
        Note("-- delete refused: no file in slot " + std::to_string(entry[0]));
    } else {
        const auto fault = Strike(step);
        if (!fault || (*fault == FaultKind::Stall && m_printer.config.stallMs)) {
            m_printer.store.Remove(entry[0]);
            Note("-- deleted " + FileStore::FileNameFor(entry[0]));
        }
        // Taken again after the removal, so the reply counts one file fewer.
        fields = BaseFields();
        fields.ackFlag = 1;
        Answer(step, nullptr, BuildReply(fields), fault);
        return;
    }
    Answer(step, nullptr, BuildReply(fields), std::nullopt);
}

ProtocolMachine::~ProtocolMachine() {
    // A file still arriving when the line goes is not stored.
    m_printer.store.DropIncoming();
}

// Room for the whole file at once, so it is never moved while it grows. No huge pages are
// asked for: where the kernel hands them out freely it does so unasked, and where it must
// compact memory first for a region that asks (defrag "madvise"), the faults stalled for
// milliseconds and made the simulator slower than with plain pages.
void ProtocolMachine::ReserveData(uint64_t dataLength) {
    uint64_t room = dataLength;
    if (m_printer.store.HasFolder()) {
        // The file goes to the folder a block at a time: one block and a window of room,
        // reused from the last file, so the data lands in memory that is already warm.
        m_transfer.data = std::move(m_blockBuffer);
        // Clearing keeps the capacity. OnSendWindowComplete hands the buffer back when a file
        // ends; if the transfer is abandoned instead, the buffer goes with it and the next file
        // starts with fresh memory.
        m_transfer.data.clear();
        // Data is written out at a window's end once it reaches a block, so before a window there
        // is less than one block and after it less than a block plus a window. With a window of
        // 16384 that is 1064960 bytes, and the buffer is not moved.
        room = std::min<uint64_t>(dataLength, kFolderBlockBytes + m_printer.config.window);
    }
    m_transfer.data.reserve(static_cast<size_t>(std::min<uint64_t>(room, kMaxReserveBytes)));
}

// Forgets the transfer and any half-written file, but sends no reply and leaves m_state alone:
// callers go on to Idle, Resync or a new command. An empty why leaves out the note.
void ProtocolMachine::AbandonTransfer(const std::string& why) {
    m_printer.store.DropIncoming();
    if (!why.empty()) {
        Note("-- transfer abandoned (" + why + ") after " + std::to_string(m_transfer.done) +
             " of " + std::to_string(m_transfer.total) + " bytes");
    }
    m_transfer = Transfer{};
}

void ProtocolMachine::FinishSendHeader() {
    std::vector<uint8_t> header = std::exchange(m_piece, {});
    m_state = State::Idle;
    if (Noting())
        Note("<- header " + std::to_string(header.size()) + " bytes | " + HexBytes(header));
    const Step step{StepKind::SendHeader, 0};
    const auto& config = m_printer.config;
    // The piece holds at least 64 bytes whenever this method is called, so these fixed offsets are
    // inside it.
    const uint64_t dataLength = ReadLe32(header, 16);
    const uint16_t modelId = ReadLe16(header, 2);
    // The first reason found is the one noted. A refused send leaves the machine in Idle, with no
    // transfer begun.
    std::string refusal;
    if (header[1] < kFixedHeaderLength || header[1] > kMaxHeaderLength) {
        refusal = "header length " + std::to_string(header[1]) + " outside 64..128";
    } else if (config.offline) {
        refusal = "offline";
    } else if (m_printer.store.Full()) {
        refusal = "no room for another file";
    } else if (modelId != config.productId && !config.acceptAnyModel) {
        refusal = "file is for model " + std::to_string(modelId) + ", not " +
                  std::to_string(config.productId);
    } else if (dataLength > config.maxFileBytes) {
        refusal = "file of " + std::to_string(dataLength) + " bytes is too large";
    }
    if (!refusal.empty()) {
        Note("-- send refused: " + refusal);
        ReplyFields fields = BaseFields();
        fields.ackFlag = 0;
        Answer(step, nullptr, BuildReply(fields), std::nullopt);
        return;
    }

    m_transfer = Transfer{};
    m_transfer.header = std::move(header);
    m_transfer.total = dataLength;
    ReserveData(dataLength);
    m_printer.store.BeginIncoming(m_transfer.header);
    const auto fault = Strike(step);
    if (dataLength == 0) {
        // Nothing follows the header: the file is complete as it stands.
        m_transfer.windowIndex = 0;
        OnSendWindowComplete();
        return;
    }
    // For 40000 bytes and a window of 16384, the header's reply grants 16384, the reply to window
    // 1 grants 16384 again, and the reply to window 2 grants the last 7232.
    m_transfer.windowLeft = Grant(config.window, dataLength);
    ReplyFields fields = BaseFields();
    fields.windowSize = m_transfer.windowLeft;
    if (Answer(step, nullptr, BuildReply(fields), fault) == Outcome::Sent) {
        m_state = State::SendChunkLength;
        m_pieceWanted = 4;
    } else {
        AbandonTransfer("");
        if (m_state != State::Closed) m_state = State::Idle;
    }
}

void ProtocolMachine::OnSendChunkLength() {
    if (IsCommandPrefix()) {
        // Copied out first, because Dispatch clears m_piece.
        const uint8_t letter = m_piece[3];
        AbandonTransfer("a new command arrived");
        Dispatch(letter);
        return;
    }
    const uint32_t length = ReadLe32(m_piece, 0);
    m_piece.clear();
    if (length == 0) {
        AbandonTransfer("chunk length 0 from the host");
        m_state = State::Idle;
        return;
    }
    // Keeping a chunk within windowLeft also keeps the counters in Feed from wrapping, and the
    // file from growing past its announced length, since a grant does not exceed what remains. No
    // reply is sent; Resync waits until the host falls silent.
    if (length > kMaxChunk || length > m_transfer.windowLeft) {
        AbandonTransfer("chunk length " + std::to_string(length) + " breaks the window of " +
                        std::to_string(m_transfer.windowLeft));
        m_state = State::Resync;
        return;
    }
    m_transfer.chunkLeft = length;
    ++m_transfer.windowChunks;
    m_state = State::SendChunkData;
}

// Ends a window and decides between granting the next one and storing the file. The state is Idle
// unless a further grant is really sent.
void ProtocolMachine::OnSendWindowComplete() {
    const auto& config = m_printer.config;
    ++m_transfer.windowIndex;
    if (Noting() && m_transfer.total != 0) {
        Note("<- data window " + std::to_string(m_transfer.windowIndex) + ": " +
             std::to_string(m_transfer.windowChunks) + " chunks, " +
             std::to_string(m_transfer.done) + " of " + std::to_string(m_transfer.total) +
             " bytes");
    }
    m_transfer.windowChunks = 0;
    m_state = State::Idle;
    const uint64_t remaining = m_transfer.total - m_transfer.done;
    const bool toFolder = m_printer.store.HasFolder();
    // Only the replies to inner windows go out before their data is in place; a file is
    // stored, and a folder written, from whole data.
    if (toFolder || remaining == 0) FlushCopies();
    // With full windows of 16384, this is reached at each 64th window, when exactly 1 MiB has
    // gathered. Clearing keeps the room for the next block.
    if (toFolder && m_transfer.data.size() >= kFolderBlockBytes) {
        m_printer.store.AppendIncoming(m_transfer.data);
        m_transfer.data.clear();
    }
    const Step windowStep{StepKind::SendWindow, m_transfer.windowIndex};
    if (remaining == 0) {
        // For a file without data the reply to the header is already the last one.
        const bool empty = m_transfer.total == 0;
        const Step finalStep{empty ? StepKind::SendHeader : StepKind::SendFinal, 0};
        // The last window also has a number, so a fault planned for window 2 strikes this reply
        // when the file has two windows.
        auto fault = empty ? Strike(finalStep) : Strike(finalStep, &windowStep);
        if (fault == FaultKind::ZeroWindow) fault.reset();  // the last reply grants 0 anyway
        // The file is stored only when the host will be told so. After any other fault it is
        // dropped, and a host that tries again does not leave two copies.
        const bool clean = !fault || (*fault == FaultKind::Stall && config.stallMs);
        ReplyFields fields = BaseFields();
        fields.ackFlag = 1;
        if (clean) {
            std::string error;
            // With a folder the last block goes there too and the buffer stays here for
            // the next file.
            if (toFolder) m_printer.store.AppendIncoming(m_transfer.data);
            const auto slot =
                m_printer.store.Add(std::move(m_transfer.header),
                                    toFolder ? DataBytes{} : std::move(m_transfer.data), &error);
            if (slot) {
                Note("-- stored " + FileStore::FileNameFor(*slot));
                // The count has grown by the new file, so the fields are built again for the
                // reply.
                fields = BaseFields();
                fields.ackFlag = 1;
            } else {
                Note("-- store failed: " + (error.empty() ? std::string("full") : error));
                fields.ackFlag = 0;
                // Only a limited stall can still be pending here; clearing it sends the refusal at
                // once.
                fault.reset();
            }
        } else {
            m_printer.store.DropIncoming();
        }
        if (toFolder) m_blockBuffer = std::move(m_transfer.data);
        m_transfer = Transfer{};
        Answer(finalStep, nullptr, BuildReply(fields), fault);
        if (m_state != State::Closed) m_state = State::Idle;
        return;
    }
    const uint32_t next = Grant(config.window, remaining);
    ReplyFields fields = BaseFields();
    fields.windowSize = next;
    // The new window opens only if the host really received the grant; otherwise the transfer ends
    // here.
    if (Answer(windowStep, nullptr, BuildReply(fields), Strike(windowStep)) == Outcome::Sent) {
        m_transfer.windowLeft = next;
        m_state = State::SendChunkLength;
        m_pieceWanted = 4;
        m_piece.clear();
    } else {
        AbandonTransfer("the printer ended it");
        if (m_state != State::Closed) m_state = State::Idle;
    }
}

void ProtocolMachine::FinishReceiveRequest() {
    std::vector<uint8_t> request = std::exchange(m_piece, {});
    m_state = State::Idle;
    if (Noting()) {
        Note("<- receive request " + std::to_string(request.size()) + " bytes | " +
             HexBytes(request));
    }
    const Step step{StepKind::ReceiveHeader, 0};
    // With a store folder this reads the data back, so the chunks can be served from memory. The
    // result may be null, which is checked below, after the request itself.
    const StoredFile* file = m_printer.store.Find(request[0]);
    std::string refusal;
    if (request[1] < kFixedHeaderLength || request[1] > kMaxHeaderLength) {
        refusal = "request length " + std::to_string(request[1]) + " outside 64..128";
    } else if (m_printer.config.offline) {
        refusal = "offline";
    } else if (file == nullptr) {
        refusal = "no file in slot " + std::to_string(request[0]);
    }
    if (!refusal.empty()) {
        Note("-- receive refused: " + refusal);
        ReplyFields fields = BaseFields();
        fields.ackFlag = 0;
        Answer(step, nullptr, BuildReply(fields), std::nullopt);
        return;
    }
    m_transfer = Transfer{};
    // Only the slot is kept, not the pointer: OnReceiveChunkLength looks the file up again for
    // each chunk and ends the transfer if it is gone.
    m_transfer.slot = file->slot;
    // Header and data are sent as one stream. A 64-byte header with 20000 data bytes makes 20064,
    // in windows of 16384 and 3680.
    m_transfer.total = file->header.size() + file->dataLength;
    m_transfer.windowLeft = Grant(m_printer.config.window, m_transfer.total);
    ReplyFields fields = BaseFields();
    fields.windowSize = m_transfer.windowLeft;
    if (Answer(step, nullptr, BuildReply(fields), Strike(step)) == Outcome::Sent) {
        m_state = State::ReceiveChunkLength;
        m_pieceWanted = 4;
    } else {
        AbandonTransfer("");
        if (m_state != State::Closed) m_state = State::Idle;
    }
}

// In a receive the host names a length and the printer answers with that many bytes. The rules
// match OnSendChunkLength: a command or a 0 ends the transfer, and a length beyond the window
// leads to Resync.
void ProtocolMachine::OnReceiveChunkLength() {
    if (IsCommandPrefix()) {
        const uint8_t letter = m_piece[3];
        AbandonTransfer("a new command arrived");
        Dispatch(letter);
        return;
    }
    const uint32_t length = ReadLe32(m_piece, 0);
    m_piece.clear();
    const StoredFile* file = m_printer.store.Find(m_transfer.slot);
    if (length == 0) {
        AbandonTransfer("chunk length 0 from the host");
        m_state = State::Idle;
        return;
    }
    if (file == nullptr || length > kMaxChunk || length > m_transfer.windowLeft) {
        AbandonTransfer("chunk length " + std::to_string(length) + " breaks the window of " +
                        std::to_string(m_transfer.windowLeft));
        m_state = State::Resync;
        return;
    }
    std::vector<uint8_t> chunk;
    chunk.reserve(length);
    // A chunk may cross from header to data. With a 64-byte header, a first chunk of 100 takes all
    // 64 header bytes and then data bytes 0 to 35.
    for (uint64_t at = m_transfer.done; at < m_transfer.done + length; ++at) {
        chunk.push_back(at < file->header.size() ? file->header[at]
                                                 : file->data[at - file->header.size()]);
    }
    // Chunks go out without a fault check; faults strike at the reply that follows a full window.
    Emit(std::move(chunk));
    m_transfer.done += length;
    m_transfer.windowLeft -= length;
    ++m_transfer.windowChunks;
    if (m_transfer.windowLeft != 0) return;  // stays in ReceiveChunkLength

    ++m_transfer.windowIndex;
    if (Noting()) {
        Note("-> data window " + std::to_string(m_transfer.windowIndex) + ": " +
             std::to_string(m_transfer.windowChunks) + " chunks, " +
             std::to_string(m_transfer.done) + " of " + std::to_string(m_transfer.total) +
             " bytes");
    }
    m_transfer.windowChunks = 0;
    const uint64_t remaining = m_transfer.total - m_transfer.done;
    const Step step{StepKind::ReceiveWindow, m_transfer.windowIndex};
    auto fault = Strike(step);
    // The reply after the last window grants 0 in any case, so a zero window would change nothing
    // there.
    if (remaining == 0 && fault == FaultKind::ZeroWindow) fault.reset();
    const uint32_t next = Grant(m_printer.config.window, remaining);
    ReplyFields fields = BaseFields();
    fields.windowSize = next;
    const Outcome outcome = Answer(step, nullptr, BuildReply(fields), fault);
    // The state is still ReceiveChunkLength and m_piece is already empty, so a new window only
    // needs its size. After the last window the transfer ends even though the reply was sent.
    if (remaining != 0 && outcome == Outcome::Sent) {
        m_transfer.windowLeft = next;
        m_pieceWanted = 4;
        return;
    }
    // Also the normal end of a receive, where the empty reason keeps the transcript from calling
    // it abandoned.
    AbandonTransfer(remaining == 0 ? "" : "the printer ended it");
    if (m_state != State::Closed) m_state = State::Idle;
}

}  // namespace printersim
