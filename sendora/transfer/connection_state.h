// The process-wide connection state: what the last connection and the last driver calls left
// behind. All of it is zero or empty at start and lives for the whole process.
//
// Threads: the user-interface thread writes these while it holds g_driverLock; the transfer
// worker writes g_lastDriverResult and g_statusReply while that thread waits for it to end,
// and reads g_printerWindowSize and g_wConnectedProductId. The numbers are atomics so either
// side may read them at any time.
#pragma once

#include <atomic>
#include <cstdint>

#include "tessaly/tessaly.h"

namespace platform {
class Library;
}

namespace sendora {

// The library the driver table was last bound from; null until a load succeeded. Owned by
// the driver binding, never unloaded.
extern const platform::Library* g_hTransferDriver;

// The result code of the last driver call whose result the program keeps (TR_OK, TR_ERR_*).
extern std::atomic<std::int32_t> g_lastDriverResult;

// The last StatusReply copied out by the status probe or a file send.
extern StatusReply g_statusReply;

// The last non-zero windowSize a status probe saw; 0 until then.
extern std::atomic<std::uint32_t> g_printerWindowSize;

// Bits 0 to 15 of the product id of the printer the driver last accepted.
extern std::atomic<std::uint16_t> g_wConnectedProductId;

// The 10-byte area handed to TRInitPrinter, zeroed before each call.
extern std::uint8_t g_printerInitData[10];

// Number of printers (one per model) the last connection found.
extern std::atomic<std::int32_t> g_printerCount;

}  // namespace sendora
