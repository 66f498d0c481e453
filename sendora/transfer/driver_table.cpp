#include "sendora/transfer/driver_table.h"

#include <array>
#include <filesystem>
#include <list>
#include <mutex>

#include "navrelio/navrelio.h"
#include "platform/library.h"

namespace sendora {

namespace {

// Every library loaded stays loaded until the process ends: entries bound from an earlier
// load may still be in a table after a later, partial binding. A loaded library is process
// state by nature, so this list is too. It keeps the handles' addresses stable; loading the
// same file again only reuses its entry.
const platform::Library& KeepLoaded(platform::Library library) {
    static std::mutex mutex;
    static std::list<platform::Library> libraries;
    // The lock covers both the search and the insertion, so two threads loading the same file
    // cannot both add it.
    std::lock_guard lock(mutex);
    for (const auto& kept : libraries) {
        if (kept.Path() == library.Path()) return kept;  // `library` drops its extra reference
    }
    // A std::list does not move its elements when it grows, so references returned earlier stay
    // valid; a vector could not promise that.
    libraries.push_back(std::move(library));
    return libraries.back();
}

// Writes the entry only after a successful lookup; a missing name leaves the old pointer in place.
template <class F>
bool BindEntry(const platform::Library& library, const char* name, F& entry) {
    F found = library.Function<F>(name);
    if (found == nullptr) return false;
    entry = found;
    return true;
}

}  // namespace

bool BindTransferDriver(DriverTable& t, const std::string& fileName) {
    const std::array<std::filesystem::path, 1> folders{platform::ProgramFolder()};
    platform::Library library = platform::LoadLibrary(fileName, folders);
    if (!library) return false;
    const platform::Library& lib = KeepLoaded(std::move(library));

    const bool bound = BindEntry(lib, "TRInitPrinter", t.TRInitPrinter) &&
                       BindEntry(lib, "TRCheckSupportPrinter", t.TRCheckSupportPrinter) &&
                       BindEntry(lib, "TRCheckSupportPrinter2", t.TRCheckSupportPrinter2) &&
                       BindEntry(lib, "TRCmdInit", t.TRCmdInit) &&
                       BindEntry(lib, "TRGetStatus", t.TRGetStatus) &&
                       BindEntry(lib, "TRGetFileList", t.TRGetFileList) &&
                       BindEntry(lib, "TRSendFile", t.TRSendFile) &&
                       BindEntry(lib, "TRReceiveFile", t.TRReceiveFile) &&
                       BindEntry(lib, "TRSendFileEx", t.TRSendFileEx) &&
                       BindEntry(lib, "TRReceiveFileEx", t.TRReceiveFileEx) &&
                       BindEntry(lib, "TRDeleteFile", t.TRDeleteFile) &&
                       BindEntry(lib, "TRCmdModeChange", t.TRCmdModeChange) &&
                       BindEntry(lib, "TRCmdReStart", t.TRCmdReStart);
    // Found in the driver's own dependencies, so the cause comes from the port library it
    // actually uses.
    if (bound) t.NavrelioLastErrorCode = lib.Function<int (*)()>("NavrelioLastErrorCode");
    if (bound) {
        t.NavrelioUseListedPort =
            lib.Function<int (*)(const char*, const char*)>("NavrelioUseListedPort");
    }
    // Not one of the thirteen: a driver library without it binds all the same.
    if (bound) t.TRClosePrinter = lib.Function<decltype(&::TRClosePrinter)>("TRClosePrinter");
    return bound;
}

std::int32_t DriverTable::InitPrinter(const char* printerName, void* portInfo) const {
    return TRInitPrinter != nullptr ? TRInitPrinter(printerName, portInfo) : TR_ERR_NOT_INIT;
}

std::int32_t DriverTable::CmdInit(std::uint32_t timeoutMs) const {
    return TRCmdInit != nullptr ? TRCmdInit(timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverTable::GetStatus(StatusReply* reply, std::uint32_t timeoutMs) const {
    return TRGetStatus != nullptr ? TRGetStatus(reply, timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverTable::CmdModeChange(std::uint32_t timeoutMs) const {
    return TRCmdModeChange != nullptr ? TRCmdModeChange(timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverTable::ClosePrinter() const {
    return TRClosePrinter != nullptr ? TRClosePrinter() : TR_ERR_NOT_INIT;
}

std::int32_t DriverTable::CmdReStart(std::uint32_t timeoutMs) const {
    return TRCmdReStart != nullptr ? TRCmdReStart(timeoutMs) : TR_ERR_NOT_INIT;
}

void DriverTable::UseListedPort(const char* printerName, const char* portName) const {
    if (NavrelioUseListedPort != nullptr) NavrelioUseListedPort(printerName, portName);
}

int DriverTable::LastOpenCause() const {
    return NavrelioLastErrorCode != nullptr ? NavrelioLastErrorCode() : NAVRELIO_CAUSE_OTHER;
}

std::int32_t DriverTable::SendFileEx(const void* header, std::uint32_t headerLength,
                                     const void* data, const std::uint32_t* size,
                                     StatusReply* reply, std::uint32_t timeoutMs,
                                     TrProgressCallback callback) const {
    return TRSendFileEx != nullptr
               ? TRSendFileEx(header, headerLength, data, size, reply, timeoutMs, callback)
               : TR_ERR_NOT_INIT;
}

}  // namespace sendora
