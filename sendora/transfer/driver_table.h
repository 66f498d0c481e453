// The transfer driver's entry points, bound at run time from libtessaly.so by name.
//
// Nothing is linked: the program works (and says so) when the library is missing. A table
// belongs to the connection that bound it (see printer_connection.h). Call the entries through
// the member helpers, which answer TR_ERR_NOT_INIT for an entry that was never bound instead
// of calling a null pointer.
#pragma once

#include <cstdint>
#include <functional>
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
    // Not one of the thirteen and not required: why the last TRInitPrinter of this thread did
    // not open its port (the port library's NAVRELIO_CAUSE_* code), when the library says.
    int (*NavrelioLastErrorCode)() = nullptr;
    // Not one of the thirteen and not required: lets the opened printer's port go.
    decltype(&::TRClosePrinter) TRClosePrinter = nullptr;
    // Not one of the thirteen and not required: hands the port library the port the job's
    // listing holds for the printer opened next, so that the open asks the spooler nothing.
    int (*NavrelioUseListedPort)(const char*, const char*) = nullptr;

    // Null-safe calls of the entries the program uses.
    std::int32_t InitPrinter(const char* printerName, void* portInfo) const;
    std::int32_t CmdInit(std::uint32_t timeoutMs) const;
    std::int32_t GetStatus(StatusReply* reply, std::uint32_t timeoutMs) const;
    std::int32_t CmdModeChange(std::uint32_t timeoutMs) const;
    std::int32_t CmdReStart(std::uint32_t timeoutMs) const;
    // NAVRELIO_CAUSE_OTHER when the port library gives no cause.
    int LastOpenCause() const;
    std::int32_t ClosePrinter() const;
    // Without the entry the port library looks the port up itself, as it always may.
    void UseListedPort(const char* printerName, const char* portName) const;
    std::int32_t SendFileEx(const void* header, std::uint32_t headerLength, const void* data,
                            const std::uint32_t* size, StatusReply* reply, std::uint32_t timeoutMs,
                            TrProgressCallback callback) const;
};

// Fills a table; true when every entry was bound.
using DriverBinder = std::function<bool(DriverTable&)>;

// Loads the library `fileName` (again: every connection attempt binds afresh) and binds the
// thirteen names in table order, storing each right after its lookup; then the optional
// NavrelioLastErrorCode and NavrelioUseListedPort of the port library the driver brings and
// TRClosePrinter. Returns
// false when the
// library cannot be loaded or a name is missing; entries behind the missing one keep what
// they held. A loaded library is never unloaded, so entries stay callable for the process.
bool BindTransferDriver(DriverTable& table, const std::string& fileName);

}  // namespace sendora
