/*
 * Defines the shared connection state and its start values: no library, zeroed numbers and an
 * empty status reply.
 */
#include "sendora/transfer/connection_state.h"

namespace sendora {

const platform::Library* g_hTransferDriver = nullptr;
std::atomic<std::int32_t> g_lastDriverResult{0};
StatusReply g_statusReply{};
std::atomic<std::uint32_t> g_printerWindowSize{0};
std::atomic<std::uint16_t> g_wConnectedProductId{0};
std::uint8_t g_printerInitData[10] = {};
std::atomic<std::int32_t> g_printerCount{0};

}  // namespace sendora
