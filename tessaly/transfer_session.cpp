/*
 * Brackets a file transfer between Begin and a single endTransfer call, whose result is kept so
 * that End can overrule the caller's code.
 */
#include "tessaly/transfer_session.h"

#include "tessaly/command.h"
#include "tessaly/library_state.h"

namespace tessaly {

TransferSession::~TransferSession() {
    EndNow();
}

bool TransferSession::Begin() {
    m_begun = Port().beginTransfer(PrinterName(), 0, kTransferIoMs) != 0;
    return m_begun;
}

void TransferSession::EndNow() {
    if (m_begun && !m_ended) {
        m_ended = true;
        m_writesLost = Port().endTransfer() == 0;
    }
}

std::int32_t TransferSession::End(std::int32_t code) {
    EndNow();
    // The flag outlives EndNow, so an End called after it still gives TR_ERR_WRITE when writes
    // were lost.
    return m_writesLost ? TR_ERR_WRITE : code;
}

std::int32_t TransferSession::Terminate(std::int32_t code) {
    const bool written = WriteAll(ChunkLength(0), kTransferIoMs);
    return End(written ? code : TR_ERR_WRITE);
}

}  // namespace tessaly
