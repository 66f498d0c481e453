/*
 * Plays the driver in memory with free functions that share one mutex-guarded State. Bind puts
 * them into a connection's table, while FakeDriver's methods set up and read back the same State.
 * A printer has to be added before InitPrinter can find it, and until an open succeeds the
 * scripted commands answer TR_ERR_NOT_INIT. Because the State is file-wide, FakeDriver objects are
 * not independent: constructing one wipes what another set up.
 */
#include "fake_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace transfertest {

namespace {

// The driver is called through plain function pointers, so its state is file-wide.
struct State {
    // Guards every other field. It is not recursive, so code that runs while it is held must not
    // call a FakeDriver method that locks it.
    std::mutex mutex;
    std::map<std::string, FakePrinter> printers;
    // Sends begun so far per printer name; a name not seen yet starts at 0.
    std::map<std::string, int> sends;
    std::string current;
    bool open = false;
    std::vector<std::uint32_t> steps{0, 50, 100};
    std::vector<std::string> transcript;
    std::vector<ReceivedFile> received;
};

State& S() {
    static State state;
    return state;
}

// The caller must hold the mutex. A refused mode change on QL A is noted as "QL A:M!".
void Note(const std::string& command, bool ok = true) {
    S().transcript.push_back(S().current + ":" + command + (ok ? "" : "!"));
}

std::int32_t InitPrinter(const char* name, void* portInfo) {
    std::lock_guard lock(S().mutex);
    const std::uint8_t zeros[10] = {};
    // The null test comes first so that memcmp never reads through a null pointer. Ten zero bytes
    // are required. Each refusal returns before current and open change, so the previous printer
    // stays open.
    if (portInfo == nullptr || std::memcmp(portInfo, zeros, sizeof zeros) != 0) return TR_ERR_OPEN;
    // Uses find because operator[] would insert an unknown name as a default FakePrinter, whose
    // opens is true, and the open would succeed.
    auto it = S().printers.find(name);
    if (it == S().printers.end() || !it->second.opens) return TR_ERR_OPEN;
    S().current = name;
    S().open = true;
    return TR_OK;
}

std::int32_t CmdInit(std::uint32_t) {
    std::lock_guard lock(S().mutex);
    if (!S().open) return TR_ERR_NOT_INIT;
    Note("I");
    return TR_OK;
}

std::int32_t GetStatus(StatusReply* reply, std::uint32_t) {
    std::lock_guard lock(S().mutex);
    if (!S().open) return TR_ERR_NOT_INIT;
    Note("S");
    // Here operator[] inserts nothing: current was found by InitPrinter, and printers are removed
    // only by the constructor, which also clears open.
    const FakePrinter& p = S().printers[S().current];
    *reply = StatusReply{};
    reply->replyType = 0x81;
    reply->replyLength = 0x20;
    reply->makerCode = 0x56;
    reply->productId[0] = static_cast<std::uint8_t>(p.productId & 0xFF);
    reply->productId[1] = static_cast<std::uint8_t>(p.productId >> 8);
    // Lowest byte first: a window of 3000 (0x0BB8) becomes B8 0B 00 00.
    for (int i = 0; i < 4; ++i) {
        reply->windowSize[i] = static_cast<std::uint8_t>(p.windowSize >> (8 * i));
    }
    // Runs last so the filling above cannot undo its change, and under the lock, so it must not
    // call back into FakeDriver.
    if (p.tamperStatus) p.tamperStatus(*reply);
    return TR_OK;
}

std::int32_t CmdModeChange(std::uint32_t) {
    std::lock_guard lock(S().mutex);
    if (!S().open) return TR_ERR_NOT_INIT;
    const std::int32_t result = S().printers[S().current].modeChangeResult;
    Note("M", result == TR_OK);
    return result;
}

std::int32_t CmdReStart(std::uint32_t) {
    std::lock_guard lock(S().mutex);
    if (!S().open) return TR_ERR_NOT_INIT;
    Note("m");
    return TR_OK;
}

std::int32_t SendFileEx(const void* header, std::uint32_t headerLength, const void* data,
                        const std::uint32_t* size, StatusReply*, std::uint32_t,
                        TrProgressCallback callback) {
    // Copies taken under the lock, so the unlocked part below is unaffected if a test changes the
    // printer or the steps meanwhile.
    std::vector<std::uint32_t> steps;
    int number = 0;
    FakePrinter printer;
    std::string name;
    {
        std::lock_guard lock(S().mutex);
        if (!S().open) return TR_ERR_NOT_INIT;
        name = S().current;
        printer = S().printers[name];
        // Counts the send as it starts, so failed and cancelled sends use up a number too.
        number = S().sends[name]++;
        steps = S().steps;
    }
    // Called without the lock, so the hook may use FakeDriver's methods.
    if (printer.onSend) printer.onSend(number);
    // The callback runs without the lock, as it shows progress and may be slow.
    std::int32_t result = TR_OK;
    // Decided before the loop, so a scripted failure reports no progress at all. The default of -1
    // matches no send.
    if (number == printer.failSendNumber) result = printer.failSendCode;
    for (std::uint32_t step : steps) {
        if (result != TR_OK) break;
        // With steps 0, 50, 100 and a callback answering 0 at 50, the next pass breaks out and 100
        // is never reported. A 0 at the last step still cancels.
        if (callback != nullptr && callback(step) == 0) result = TR_CANCELLED;
    }
    std::lock_guard lock(S().mutex);
    Note("D", result == TR_OK);
    // A failed or cancelled send leaves "D!" in the transcript but no received file.
    if (result == TR_OK) {
        const auto* h = static_cast<const std::uint8_t*>(header);
        const auto* d = static_cast<const std::uint8_t*>(data);
        S().received.push_back({name, {h, h + headerLength}, {d, d + *size}});
    }
    return result;
}

// The unused entries only have to exist.
std::uint32_t CheckSupportPrinter(const char*) {
    return 0;
}
std::uint32_t CheckSupportPrinter2(const char*, const char*) {
    return 0;
}
std::int32_t GetFileList(void*, std::uint32_t*, std::uint32_t) {
    return TR_ERR_READ;
}
std::int32_t SendFile(const void*, const void*, const std::uint32_t*, StatusReply*, std::uint32_t,
                      TrProgressCallback) {
    return TR_ERR_WRITE;
}
std::int32_t ReceiveFile(const void*, void*, const std::uint32_t*, StatusReply*, std::uint32_t,
                         TrProgressCallback) {
    return TR_ERR_READ;
}
std::int32_t ReceiveFileEx(const void*, std::uint32_t, void*, const std::uint32_t*, StatusReply*,
                           std::uint32_t, TrProgressCallback) {
    return TR_ERR_READ;
}
std::int32_t DeleteFile(const void*, std::uint32_t) {
    return TR_ERR_WRITE;
}

bool Bind(sendora::DriverTable& t) {
    t.TRInitPrinter = InitPrinter;
    t.TRCheckSupportPrinter = CheckSupportPrinter;
    t.TRCheckSupportPrinter2 = CheckSupportPrinter2;
    t.TRCmdInit = CmdInit;
    t.TRGetStatus = GetStatus;
    t.TRGetFileList = GetFileList;
    t.TRSendFile = SendFile;
    t.TRReceiveFile = ReceiveFile;
    t.TRSendFileEx = SendFileEx;
    t.TRReceiveFileEx = ReceiveFileEx;
    t.TRDeleteFile = DeleteFile;
    t.TRCmdModeChange = CmdModeChange;
    t.TRCmdReStart = CmdReStart;
    return true;
}

}  // namespace

// The State outlives each FakeDriver, so without this clearing one test's printers and records
// would show up in the next.
FakeDriver::FakeDriver() {
    std::lock_guard lock(S().mutex);
    S().printers.clear();
    S().sends.clear();
    S().current.clear();
    S().open = false;
    S().steps = {0, 50, 100};
    S().transcript.clear();
    S().received.clear();
}

sendora::DriverBinder FakeDriver::Binder() {
    return Bind;
}

// Replaces a printer of the same name but keeps its send count and whether it is open.
void FakeDriver::AddPrinter(const std::string& name, FakePrinter printer) {
    std::lock_guard lock(S().mutex);
    S().printers[name] = printer;
}

void FakeDriver::SetProgressSteps(std::vector<std::uint32_t> steps) {
    std::lock_guard lock(S().mutex);
    S().steps = std::move(steps);
}

// With the counts gone, failSendNumber and onSend number the next send 0 again.
void FakeDriver::ClearRecord() {
    std::lock_guard lock(S().mutex);
    S().transcript.clear();
    S().received.clear();
    S().sends.clear();
}

std::vector<std::string> FakeDriver::Transcript() const {
    std::lock_guard lock(S().mutex);
    return S().transcript;
}

std::vector<ReceivedFile> FakeDriver::Received() const {
    std::lock_guard lock(S().mutex);
    return S().received;
}

std::vector<std::uint16_t> FakeDriver::ReceivedModelIds(const std::string& printer) const {
    std::vector<std::uint16_t> ids;
    // Received locks for itself and returns a copy, so no lock may be held here and the loop runs
    // without one.
    for (const auto& file : Received()) {
        // Headers under four bytes are skipped, so there can be fewer ids than files. Bytes 0x34,
        // 0x12 give 0x1234.
        if (file.printer == printer && file.header.size() >= 4) {
            ids.push_back(static_cast<std::uint16_t>(file.header[2] | (file.header[3] << 8)));
        }
    }
    return ids;
}

std::vector<std::string> FakeDriver::ReceivedData(const std::string& printer) const {
    std::vector<std::string> data;
    for (const auto& file : Received()) {
        if (file.printer == printer) data.emplace_back(file.data.begin(), file.data.end());
    }
    return data;
}

}  // namespace transfertest
