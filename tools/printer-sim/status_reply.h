// The 32-byte reply of a simulated printer.
//
//   0      0x81                    4..7   0
//   1      0x20 (the reply length) 8      state flags: bit 0 offline
//   2      0x56 (maker code)       9..17  0
//   3..4   product id              18     ackFlag: 1 accepted, anything else refused
//                                  19     mode: 0 normal, 1 after a mode change
//                                  20..21 number of stored files
//                                  22..23 0
//                                  24..27 windowSize
//                                  28..31 0
#ifndef PRINTER_SIM_STATUS_REPLY_H
#define PRINTER_SIM_STATUS_REPLY_H

#include <array>
#include <cstdint>

#include "wire.h"

namespace printersim {

using Reply = std::array<uint8_t, kReplyLength>;

inline constexpr uint8_t kFlagOffline = 0x01;

struct ReplyFields {
    uint16_t productId = 0;
    uint8_t ackFlag = 1;
    uint32_t windowSize = 0;
    uint8_t flags = 0;
    uint8_t mode = 0;
    uint16_t storedFiles = 0;
};

Reply BuildReply(const ReplyFields& fields);

// Scrambles a reply so that nothing in it can be trusted, with an ackFlag that is not 1.
Reply GarbleReply(const Reply& reply);

}  // namespace printersim

#endif
