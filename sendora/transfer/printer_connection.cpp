#include "sendora/transfer/printer_connection.h"

#include <clocale>
#include <cstring>
#include <mutex>

#include "platform/registry.h"
#include "sendora/common/driver_lock.h"
#include "sendora/common/format_text.h"
#include "sendora/resources/string_table.h"
#include "sendora/transfer/connection_state.h"
#include "sendora/transfer/driver_table.h"

namespace sendora {

CLMPrinterEx g_currentPrinter;
PrinterRefList g_connectablePrinters;

namespace {

constexpr std::uint8_t kStatusReplyType = 0x81;
constexpr std::uint8_t kStatusReplyLength = 0x20;
constexpr std::uint8_t kMakerCode = 0x56;

// Lists the first printer of every model afresh. The list is replaced rather than appended
// to, so repeated connections do not grow it; its first entry is the same either way.
void ListConnectablePrinters() {
    g_connectablePrinters.clear();
    g_printerCount = ListPrintersByModel(g_connectablePrinters);
}

}  // namespace

std::string ReadDefaultPrinterName() {
    // The profile of the application: Software\<company>\<application>\<section>.
    const std::string key = "Software\\" + LoadString(ids::kCompanyName) + "\\" +
                            LoadString(ids::kAppName) + "\\Settings";
    platform::RegKey settings;
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, key, platform::RegView::Default,
                               settings) != platform::RegResult::Ok) {
        return {};
    }
    std::string name;
    if (settings.QueryString("DefLmPrn", name) != platform::RegResult::Ok) return {};
    return name;
}

bool ConnectPrinter(UserInterface& ui, std::string printerName) {
    std::lock_guard lock(g_driverLock);
    if (!BindTransferDriver()) {
        ui.ShowMessage(FormatText(kDriverNotFoundFormat, {TransferDriverFileName()}),
                       MsgIcon::Error, MsgButtons::Ok);
        return false;
    }

    std::string name = std::move(printerName);
    if (name.empty()) name = ReadDefaultPrinterName();

    ListConnectablePrinters();
    if (name.empty() && g_printerCount > 0 && !g_connectablePrinters.empty()) {
        name = g_connectablePrinters.front()->GetPrinterName();
    }

    if (!OpenTargetPrinter(name)) return false;

    g_lastDriverResult = DriverCmdInit(kCmdInitTimeoutMs);
    std::setlocale(LC_TIME, "");
    ListConnectablePrinters();
    return true;
}

bool OpenTargetPrinter(std::string_view printerName) {
    std::lock_guard lock(g_driverLock);
    if (!g_printerList.Select(printerName)) return false;
    const std::string selected = g_printerList.m_strSelectedName;
    if (selected.empty()) return false;
    const auto productId = static_cast<std::uint16_t>(g_printerList.m_dwSelectedProductId & 0xFFFF);

    std::memset(g_printerInitData, 0, sizeof g_printerInitData);
    g_lastDriverResult = DriverInitPrinter(selected.c_str(), g_printerInitData);
    if (g_lastDriverResult != TR_OK) return false;

    g_wConnectedProductId = productId;
    g_currentPrinter.Close();
    g_currentPrinter.Open(selected);
    return true;
}

bool ProbePrinterStatus() {
    g_lastDriverResult = DriverCmdInit(kCmdInitTimeoutMs);
    if (g_lastDriverResult != TR_OK) return false;

    g_statusReply = StatusReply{};
    g_lastDriverResult = DriverGetStatus(&g_statusReply, kGetStatusTimeoutMs);
    if (g_lastDriverResult != TR_OK) return false;

    const std::uint16_t connected = g_wConnectedProductId;
    if (g_statusReply.replyType != kStatusReplyType ||
        g_statusReply.replyLength != kStatusReplyLength || g_statusReply.makerCode != kMakerCode ||
        TRStatusProductId(&g_statusReply) != connected) {
        return false;
    }

    const std::uint32_t window = TRStatusWindowSize(&g_statusReply);
    if (window != 0) g_printerWindowSize = window;
    return true;
}

}  // namespace sendora
