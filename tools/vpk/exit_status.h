// Exit statuses of lumetta-vpk, after the sysexits convention where one fits.
#pragma once

namespace vpktool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDoesNotHold = 1;  // verify: a checksum, header or signature fails
inline constexpr int kExitUsage = 64;
inline constexpr int kExitBadInput = 65;     // not a printer file Sendora sends, not a package
inline constexpr int kExitNoInput = 66;      // a file cannot be opened or read
inline constexpr int kExitCannotWrite = 73;  // the package cannot be written

}  // namespace vpktool
