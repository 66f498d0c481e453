#include "sendora/transfer/printer_connection.h"

#include <clocale>
#include <cstring>
#include <mutex>

#include "navrelio/navrelio.h"
#include "platform/listed_queues.h"
#include "platform/registry.h"
#include "sendora/common/driver_lock.h"
#include "sendora/common/format_text.h"
#include "sendora/common/profile_key.h"
#include "sendora/printers/driver_registration.h"
#include "sendora/resources/string_table.h"

namespace sendora {

namespace {

constexpr std::uint8_t kStatusReplyType = 0x81;
constexpr std::uint8_t kStatusReplyLength = 0x20;
constexpr std::uint8_t kMakerCode = 0x56;

// Lists the first printer of every model afresh. The list is replaced rather than appended
// to, so repeated connections do not grow it; its first entry is the same either way.
void ListConnectablePrinters(PrinterConnection& c) {
    c.m_connectablePrinters.clear();
    c.m_printerCount = ListPrintersByModel(c.Printers(), c.m_connectablePrinters);
}

// Binds the driver, showing the fixed message when it cannot be bound (no printer is then
// connected, for want of a driver).
bool BindOrSay(PrinterConnection& c, UserInterface& ui) {
    if (c.BindTransferDriver()) return true;
    c.m_connectedPrinter.clear();
    c.m_openCause = kOpenCauseNoDriver;
    ui.ShowMessage(FormatText(kDriverNotFoundFormat, {c.DriverFileName()}), MsgIcon::Error,
                   MsgButtons::Ok);
    return false;
}

}  // namespace

PrinterConnection::PrinterConnection(CPrinterList& printers) : m_printers(printers) {}

bool PrinterConnection::BindTransferDriver() {
    // A binder, when set, replaces the library load, and the driver file name is then not used for
    // binding.
    if (m_binder) return m_binder(m_driver);
    return sendora::BindTransferDriver(m_driver, m_driverFileName);
}

std::string ReadDefaultPrinterName() {
    const std::string key = ApplicationProfileKeyPath() + "\\" + std::string(kSectionSettings);
    platform::RegKey settings;
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, key, platform::RegView::Default,
                               settings) != platform::RegResult::Ok) {
        return {};
    }
    std::string name;
    if (settings.QueryString(kEntryDefLmPrn, name) != platform::RegResult::Ok) return {};
    return name;
}

bool ListPrintersUnopened(PrinterConnection& c, UserInterface& ui) {
    std::lock_guard lock(g_driverLock);
    const DriverInfoScope driverInfo;
    if (!BindOrSay(c, ui)) return false;
    ListConnectablePrinters(c);
    return true;
}

bool ConnectPrinter(PrinterConnection& c, UserInterface& ui, std::string printerName) {
    std::lock_guard lock(g_driverLock);
    // The two listings and the opening of the chosen printer look up the same drivers: each
    // registration is read and each information library loaded once for the whole call.
    const DriverInfoScope driverInfo;
    if (!BindOrSay(c, ui)) return false;

    std::string name = std::move(printerName);
    if (name.empty()) name = ReadDefaultPrinterName();

    ListConnectablePrinters(c);
    if (name.empty() && c.m_printerCount > 0 && !c.m_connectablePrinters.empty()) {
        name = c.m_connectablePrinters.front()->GetPrinterName();
    }

    if (!OpenTargetPrinter(c, name)) return false;

    c.m_lastDriverResult = c.Driver().CmdInit(kCmdInitTimeoutMs);
    std::setlocale(LC_TIME, "");
    ListConnectablePrinters(c);
    return true;
}

bool ConnectListedPrinter(PrinterConnection& c, UserInterface& ui, std::string_view printerName) {
    std::lock_guard lock(g_driverLock);
    const DriverInfoScope driverInfo;
    if (!BindOrSay(c, ui)) return false;
    if (!OpenTargetPrinter(c, printerName)) return false;
    c.m_lastDriverResult = c.Driver().CmdInit(kCmdInitTimeoutMs);
    return true;
}

bool OpenTargetPrinter(PrinterConnection& c, std::string_view printerName) {
    std::lock_guard lock(g_driverLock);
    CPrinterList& list = c.Printers();
    // Nothing selectable: the printer asked for is in no queue any more.
    c.m_openCause = NAVRELIO_CAUSE_NO_QUEUE;
    if (!list.Select(printerName)) return false;
    const std::string selected = list.m_strSelectedName;
    if (selected.empty()) return false;
    const auto productId = static_cast<std::uint16_t>(list.m_dwSelectedProductId & 0xFFFF);

    // Within a job's listing the port comes from it: the open then asks the spooler nothing.
    // Outside one (start-up, the dialogs) the port library looks the queue up afresh.
    const std::optional<std::string> listedPort = platform::ListedPortName(selected);
    c.Driver().UseListedPort(selected.c_str(), listedPort ? listedPort->c_str() : nullptr);
    std::memset(c.m_printerInitData, 0, sizeof c.m_printerInitData);
    c.m_lastDriverResult = c.Driver().InitPrinter(selected.c_str(), c.m_printerInitData);
    if (c.m_lastDriverResult != TR_OK) {
        // The driver holds no port now: a printer that cannot be reached is not served over
        // the port of the one before.
        c.m_connectedPrinter.clear();
        c.m_openCause = c.Driver().LastOpenCause();
        return false;
    }

    c.m_connectedPrinter = selected;
    c.m_openCause = NAVRELIO_CAUSE_NONE;
    c.m_wConnectedProductId = productId;
    c.m_currentPrinter.Close();
    c.m_currentPrinter.Open(selected);
    return true;
}

void ClosePrinterPort(PrinterConnection& c) {
    std::lock_guard lock(g_driverLock);
    c.Driver().ClosePrinter();
}

bool ProbePrinterStatus(PrinterConnection& c) {
    c.m_probeFailure = ProbeFailure::NoReply;
    c.m_lastDriverResult = c.Driver().CmdInit(kCmdInitTimeoutMs);
    if (c.m_lastDriverResult != TR_OK) return false;

    StatusReply& reply = c.m_statusReply;
    reply = StatusReply{};
    c.m_lastDriverResult = c.Driver().GetStatus(&reply, kGetStatusTimeoutMs);
    if (c.m_lastDriverResult != TR_OK) return false;

    c.m_probeFailure = ProbeFailure::BadReply;
    if (reply.replyType != kStatusReplyType || reply.replyLength != kStatusReplyLength ||
        reply.makerCode != kMakerCode) {
        return false;
    }
    c.m_probeFailure = ProbeFailure::OtherModel;
    if (TRStatusProductId(&reply) != c.m_wConnectedProductId.load()) return false;
    c.m_probeFailure = ProbeFailure::None;

    const std::uint32_t window = TRStatusWindowSize(&reply);
    if (window != 0) c.m_printerWindowSize = window;
    return true;
}

}  // namespace sendora
