// A scripted stand-in for the transfer driver, put into a connection's driver table by its
// binder.
// It plays a bank of printers by queue name: TRInitPrinter picks one, every command is written
// to a transcript ("<printer>:<command>"), status replies carry the printer's product id and
// window, and a file send stores the header and data it was given, calling the progress
// callback at the percentages the test chose (0, 50 and 100 unless told otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sendora/transfer/driver_table.h"
#include "tessaly/tessaly.h"

namespace transfertest {

struct FakePrinter {
    std::uint16_t productId = 0;
    std::uint32_t windowSize = 4096;
    bool opens = true;                  // TRInitPrinter succeeds
    std::int32_t modeChangeResult = 0;  // TRCmdModeChange's answer
    int failSendNumber = -1;            // this send (from 0) fails with failSendCode
    std::int32_t failSendCode = 3;
    // Changes the status reply after it was filled in (a wrong maker code, say).
    std::function<void(StatusReply&)> tamperStatus;
    // Called at each send, from the sending thread, with the send's number (from 0).
    std::function<void(int number)> onSend;
};

struct ReceivedFile {
    std::string printer;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> data;
};

class FakeDriver {
  public:
    // Starts with no printers and a fresh record.
    FakeDriver();
    ~FakeDriver() = default;
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // What a connection binds instead of the library (PrinterConnection::SetBinder).
    static sendora::DriverBinder Binder();

    void AddPrinter(const std::string& name, FakePrinter printer);
    // Percentages each send reports to the callback, in order.
    void SetProgressSteps(std::vector<std::uint32_t> steps);

    // Forgets the transcript, the received files and the send counts (printers stay).
    void ClearRecord();

    // "<printer>:<letter>": I, S, M, m, D (a send), with "!" appended when it failed.
    std::vector<std::string> Transcript() const;
    std::vector<ReceivedFile> Received() const;
    // Model id (header bytes 2..3) of each received file, in order, for one printer.
    std::vector<std::uint16_t> ReceivedModelIds(const std::string& printer) const;
    // Data of each received file, in order, for one printer.
    std::vector<std::string> ReceivedData(const std::string& printer) const;
};

}  // namespace transfertest
