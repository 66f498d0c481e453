// The one port of the process: which printer it belongs to and the connection to it.
#ifndef NAVRELIO_PORT_SESSION_H
#define NAVRELIO_PORT_SESSION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "navrelio/port_address.h"
#include "navrelio/port_stream.h"
#include "navrelio/transport.h"

namespace navrelio {

// How long opening may take to reach the printer (opening has no time-out of its caller's).
inline constexpr uint32_t kConnectTimeoutMs = 3000;

class PortSession {
  public:
    static PortSession& Instance() {
        static PortSession session;
        return session;
    }

    // Resolves the printer through the spooler and opens its port. The port open before is
    // closed first, so after a failure no port is open.
    bool Open(std::string_view printerName);
    // Opens a port given by name for printerName, without the spooler (closing the one before).
    bool OpenPort(std::string_view printerName, std::string_view portName);
    // Lets the open port go; later operations fail until the next open.
    void Close();

    // Inside its own transfer a thread writes without a lock or a call (two writes a chunk).
    bool Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs) {
        if (HeldByThisThread() && !m_reconnectDue) {
            return m_stream.Write(data, length, written, timeoutMs);
        }
        return WriteLocking(data, length, written, timeoutMs);
    }
    bool Read(uint8_t* data, uint32_t length, uint32_t* read, uint32_t timeoutMs);
    // Drops waiting input. A connection the printer closed is made again by the next write or
    // transfer begin, within its time-out, so the next command reaches a printer that
    // restarted or dropped the line without waiting longer than its caller allows.
    bool Reset();
    // A transfer begins only on the open port of the printer it is meant for, with the
    // connection alive (re-made within timeoutMs if it was lost). Inside a transfer, writes
    // are gathered and leave together (PortStream::BufferWrites).
    // The thread that began a transfer holds the session until it ends it: its own calls in
    // between take no lock (a data chunk costs two writes, each would lock), and another
    // thread's call waits instead of cutting into the transfer.
    bool BeginTransfer(std::string_view printerName, uint32_t timeoutMs);
    // Sends what is gathered; false when a byte written during the transfer never went out.
    bool EndTransfer();

  private:
    class Lock;

    PortSession() = default;
    bool WriteLocking(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs);
    bool ReconnectLocked(uint32_t timeoutMs);
    bool HeldByThisThread() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    std::mutex m_mutex;
    // The thread inside a transfer, which holds m_mutex from its begin to its end. Only that
    // thread ever finds its own id here, so a relaxed read answers "is it me?".
    std::atomic<std::thread::id> m_holder{};
    std::string m_printerName;
    std::unique_ptr<Transport> m_transport;
    PortStream m_stream;
    bool m_inTransfer = false;
    bool m_reconnectDue = false;  // a reset found the connection lost
};

}  // namespace navrelio

#endif
