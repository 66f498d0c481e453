/*
 * Builds the fixed 32-byte reply from its fields and turns a finished reply into repeatable noise.
 */
#include "status_reply.h"

namespace printersim {

Reply BuildReply(const ReplyFields& fields) {
    Reply reply{};
    reply[0] = 0x81;
    reply[1] = static_cast<uint8_t>(kReplyLength);
    reply[2] = 0x56;
    WriteLe16(reply, 3, fields.productId);
    reply[8] = fields.flags;
    reply[kAckOffset] = fields.ackFlag;
    reply[19] = fields.mode;
    WriteLe16(reply, 20, fields.storedFiles);
    WriteLe32(reply, kWindowOffset, fields.windowSize);
    return reply;
}

Reply GarbleReply(const Reply& reply) {
    Reply garbled{};
    // A fixed scramble, so a transcript of the same run reads the same every time.
    uint8_t noise = 0xA7;
    for (size_t i = 0; i < garbled.size(); ++i) {
        // The first noise byte is 0x3E, so a leading 0x81 comes out as 0xE5.
        noise = static_cast<uint8_t>(noise * 29 + 83);
        garbled[i] = static_cast<uint8_t>(reply[i] ^ noise ^ 0x5A);
    }
    // The scramble could by chance give the accepting value or the normal first byte, so both are
    // forced to something else.
    if (garbled[kAckOffset] == 1) garbled[kAckOffset] = 0xEE;
    if (garbled[0] == 0x81) garbled[0] = 0x7E;
    return garbled;
}

}  // namespace printersim
