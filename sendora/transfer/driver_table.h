// The transfer driver's entry points, bound at run time from libtessaly.so by name.
//
// The table is process-wide and filled by BindTransferDriver. Nothing is linked: the program
// works (and says so) when the library is missing. Call the entries through the Driver*
// helpers below, which answer TR_ERR_NOT_INIT for an entry that was never bound instead of
// calling a null pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tessaly/tessaly.h"

namespace sendora {

// The library's file name, looked for in the program's folder first, then by the system's
// search order (never in the current directory).
inline constexpr const char* kTransferDriverFileName = "libtessaly.so";

// The thirteen entries, in binding order. TRGetFileListEx and TRCheckSupportNetwork are not
// bound: the program does not use them.
struct DriverTable {
    decltype(&::TRInitPrinter) TRInitPrinter = nullptr;
    decltype(&::TRCheckSupportPrinter) TRCheckSupportPrinter = nullptr;
    decltype(&::TRCheckSupportPrinter2) TRCheckSupportPrinter2 = nullptr;
    decltype(&::TRCmdInit) TRCmdInit = nullptr;
    decltype(&::TRGetStatus) TRGetStatus = nullptr;
    decltype(&::TRGetFileList) TRGetFileList = nullptr;
    decltype(&::TRSendFile) TRSendFile = nullptr;
    decltype(&::TRReceiveFile) TRReceiveFile = nullptr;
    decltype(&::TRSendFileEx) TRSendFileEx = nullptr;
    decltype(&::TRReceiveFileEx) TRReceiveFileEx = nullptr;
    decltype(&::TRDeleteFile) TRDeleteFile = nullptr;
    decltype(&::TRCmdModeChange) TRCmdModeChange = nullptr;
    decltype(&::TRCmdReStart) TRCmdReStart = nullptr;
};

// Process-wide table. Written only by BindTransferDriver (under g_driverLock) and read by the
// connection, the job and the transfer worker.
extern DriverTable g_driverTable;

// Loads the library (again: every connection attempt binds afresh) and binds the thirteen
// names in table order, storing each right after its lookup. Returns false when the library
// cannot be loaded or a name is missing; entries behind the missing one keep what they held.
// A loaded library is never unloaded.
bool BindTransferDriver();

// The file name BindTransferDriver loads: kTransferDriverFileName unless a test changed it.
std::string TransferDriverFileName();

// Test hooks. A file name replaces kTransferDriverFileName (std::nullopt restores it). A
// binder replaces the whole load-and-bind step: it receives the table and returns the result
// BindTransferDriver should give (nullptr restores the real binding).
void SetTransferDriverFileNameForTesting(std::optional<std::string> fileName);
void SetTransferDriverBinderForTesting(std::function<bool(DriverTable&)> binder);

// Null-safe calls of the entries the program uses.
std::int32_t DriverInitPrinter(const char* printerName, void* portInfo);
std::int32_t DriverCmdInit(std::uint32_t timeoutMs);
std::int32_t DriverGetStatus(StatusReply* reply, std::uint32_t timeoutMs);
std::int32_t DriverCmdModeChange(std::uint32_t timeoutMs);
std::int32_t DriverCmdReStart(std::uint32_t timeoutMs);
std::int32_t DriverSendFileEx(const void* header, std::uint32_t headerLength, const void* data,
                              const std::uint32_t* size, StatusReply* reply,
                              std::uint32_t timeoutMs, TrProgressCallback callback);

}  // namespace sendora
