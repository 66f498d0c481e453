// Exit statuses of tessaly-cli. A driver result from 1 to 8 is the exit status itself, so a
// script sees what went wrong on the wire; the rest follow the sysexits convention.
#ifndef TESSALY_CLI_EXIT_STATUS_H
#define TESSALY_CLI_EXIT_STATUS_H

namespace tessalycli {

inline constexpr int kExitOk = 0;
// 1..8: the driver result code (TR_ERR_OPEN .. TR_CANCELLED).
inline constexpr int kExitNotThatPrinter = 9;  // the status reply is not from the family
inline constexpr int kExitNoSuchFile = 10;     // no stored file in that slot
inline constexpr int kExitTooLarge = 11;       // the list claims more than --max-bytes
inline constexpr int kExitUsage = 64;
inline constexpr int kExitBadFile = 65;      // a printer file that cannot be sent as it is
inline constexpr int kExitNoInput = 66;      // a printer file that cannot be read
inline constexpr int kExitCannotWrite = 73;  // the received file cannot be written

}  // namespace tessalycli

#endif
