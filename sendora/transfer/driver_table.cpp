#include "sendora/transfer/driver_table.h"

#include <array>
#include <filesystem>
#include <list>

#include "platform/library.h"
#include "sendora/transfer/connection_state.h"

namespace sendora {

DriverTable g_driverTable;

namespace {

std::optional<std::string> g_fileNameForTesting;
std::function<bool(DriverTable&)> g_binderForTesting;

// Every library loaded stays loaded until the process ends: entries bound from an earlier
// load may still be in the table after a later, partial binding. A list keeps the handles'
// addresses stable; loading the same file again only reuses its entry.
const platform::Library& KeepLoaded(platform::Library library) {
    static std::list<platform::Library> libraries;
    for (const auto& kept : libraries) {
        if (kept.Path() == library.Path()) return kept;  // `library` drops its extra reference
    }
    libraries.push_back(std::move(library));
    return libraries.back();
}

template <class F>
bool BindEntry(const platform::Library& library, const char* name, F& entry) {
    F found = library.Function<F>(name);
    if (found == nullptr) return false;
    entry = found;
    return true;
}

}  // namespace

std::string TransferDriverFileName() {
    return g_fileNameForTesting.value_or(kTransferDriverFileName);
}

void SetTransferDriverFileNameForTesting(std::optional<std::string> fileName) {
    g_fileNameForTesting = std::move(fileName);
}

void SetTransferDriverBinderForTesting(std::function<bool(DriverTable&)> binder) {
    g_binderForTesting = std::move(binder);
}

bool BindTransferDriver() {
    if (g_binderForTesting) return g_binderForTesting(g_driverTable);

    const std::array<std::filesystem::path, 1> folders{platform::ProgramFolder()};
    platform::Library library = platform::LoadLibrary(TransferDriverFileName(), folders);
    if (!library) return false;
    const platform::Library& lib = KeepLoaded(std::move(library));
    g_hTransferDriver = &lib;

    DriverTable& t = g_driverTable;
    return BindEntry(lib, "TRInitPrinter", t.TRInitPrinter) &&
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
}

std::int32_t DriverInitPrinter(const char* printerName, void* portInfo) {
    auto entry = g_driverTable.TRInitPrinter;
    return entry != nullptr ? entry(printerName, portInfo) : TR_ERR_NOT_INIT;
}

std::int32_t DriverCmdInit(std::uint32_t timeoutMs) {
    auto entry = g_driverTable.TRCmdInit;
    return entry != nullptr ? entry(timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverGetStatus(StatusReply* reply, std::uint32_t timeoutMs) {
    auto entry = g_driverTable.TRGetStatus;
    return entry != nullptr ? entry(reply, timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverCmdModeChange(std::uint32_t timeoutMs) {
    auto entry = g_driverTable.TRCmdModeChange;
    return entry != nullptr ? entry(timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverCmdReStart(std::uint32_t timeoutMs) {
    auto entry = g_driverTable.TRCmdReStart;
    return entry != nullptr ? entry(timeoutMs) : TR_ERR_NOT_INIT;
}

std::int32_t DriverSendFileEx(const void* header, std::uint32_t headerLength, const void* data,
                              const std::uint32_t* size, StatusReply* reply,
                              std::uint32_t timeoutMs, TrProgressCallback callback) {
    auto entry = g_driverTable.TRSendFileEx;
    return entry != nullptr ? entry(header, headerLength, data, size, reply, timeoutMs, callback)
                            : TR_ERR_NOT_INIT;
}

}  // namespace sendora
