// The printer's side of the command protocol for one connection, without any socket: bytes
// from the host go in through Feed(), what the printer sends comes out as Emissions. The
// server moves bytes; this class decides what they mean.
#ifndef PRINTER_SIM_PROTOCOL_MACHINE_H
#define PRINTER_SIM_PROTOCOL_MACHINE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "printer_state.h"
#include "status_reply.h"
#include "transcript.h"

namespace printersim {

// Something the printer sends: bytes, after an optional pause; or the end of the line.
struct Emission {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;     // hold the bytes this long before sending them
    bool closeAfter = false;  // close the connection once the bytes are out
};

class ProtocolMachine {
  public:
    ProtocolMachine(PrinterState& printer, Transcript* transcript);
    ~ProtocolMachine();
    ProtocolMachine(const ProtocolMachine&) = delete;
    ProtocolMachine& operator=(const ProtocolMachine&) = delete;

    // With copyLater, a file's data is not copied out of `bytes` yet: the caller keeps them
    // unchanged until FlushCopies(). A server reads a window, sends its reply and copies the
    // data while the host prepares the next one, so storing the file costs the line nothing.
    // Everything else (replies, transcript, faults) happens exactly as without it, and the
    // copies are made before the file is stored, handed to a folder or given up.
    void Feed(std::span<const uint8_t> bytes, bool copyLater = false);
    void FlushCopies();

    // When a piece is half-received, how long the line may stay quiet before OnQuiet() judges
    // it; nothing when no judgement is pending.
    std::optional<uint32_t> QuietNoticeMs() const;

    // How many more bytes a well-behaved host sends before it waits for the printer: the rest
    // of a window's data during a send, else 0. Lets the server sleep until they are there.
    uint64_t BytesBeforeReply() const;
    void OnQuiet();

    std::vector<Emission> TakeEmissions();
    // True once the printer has decided to close the line; later input is ignored.
    bool Closed() const { return m_state == State::Closed; }

  private:
    enum class State {
        Idle,             // waiting for 1B 69 46 and a letter
        ListTail,         // the zero byte after L or l
        DeleteEntry,      // the entry after R
        SendHeader,       // the header after D
        SendChunkLength,  // a ChunkLength of a send
        SendChunkData,    // the bytes of a chunk
        ReceiveRequest,   // the request header after U
        ReceiveChunkLength,
        Resync,  // after a breach of the protocol: drop everything until quiet
        Closed,
    };
    enum class Outcome { Sent, Aborted };

    struct Transfer {
        std::vector<uint8_t> header;
        DataBytes data;
        uint64_t total = 0;  // send: data bytes announced; receive: bytes to give
        uint64_t done = 0;
        uint32_t windowLeft = 0;
        uint32_t windowIndex = 0;
        uint32_t chunkLeft = 0;
        uint32_t windowChunks = 0;
        uint8_t slot = 0;  // receive: the stored file given
        bool listEx = false;
        // Data fed with copyLater that still waits to be appended to `data`, in wire order.
        std::vector<std::span<const uint8_t>> dataToCopy;
    };

    size_t FeedIdle(std::span<const uint8_t> bytes);
    size_t Collect(std::span<const uint8_t> bytes, size_t wanted);
    void Dispatch(uint8_t letter);
    void OnPieceComplete();

    void AnswerStatus();
    void AnswerModeChange();
    void Restart();
    void AnswerList();
    void FinishDelete();
    void FinishSendHeader();
    void OnSendChunkLength();
    void OnSendWindowComplete();
    void FinishReceiveRequest();
    void OnReceiveChunkLength();
    bool IsCommandPrefix() const;
    void AbandonTransfer(const std::string& why);
    void ReserveData(uint64_t dataLength);

    ReplyFields BaseFields() const;
    Outcome Answer(const Step& step, const Step* alsoStep, Reply reply,
                   std::optional<FaultKind> fault);
    Outcome AnswerBytes(const Step& step, std::vector<uint8_t> bytes);
    std::optional<FaultKind> Strike(const Step& step, const Step* alsoStep = nullptr);
    void Emit(std::vector<uint8_t> bytes, uint32_t delayMs = 0);
    void CloseLine(const std::string& why);
    void Note(const std::string& line);
    bool Noting() const { return m_transcript != nullptr; }

    PrinterState& m_printer;
    Transcript* m_transcript;
    State m_state = State::Idle;
    std::vector<uint8_t> m_piece;  // the piece being collected (command, header, entry...)
    size_t m_pieceWanted = 0;
    Transfer m_transfer;
    uint64_t m_bytesIn = 0;
    uint64_t m_discarded = 0;
    std::vector<Emission> m_emissions;

    // With a store folder: the room a file's data passes through on its way there, kept
    // from one file to the next.
    DataBytes m_blockBuffer;
};

}  // namespace printersim

#endif
