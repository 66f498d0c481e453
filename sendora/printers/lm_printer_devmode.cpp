// The two changes Open makes to a queue's DEVMODE: the default-paper repair and the
// special-tape mode switch.
#include <algorithm>
#include <cstring>

#include "platform/devmode.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/utf8.h"
#include "sendora/printers/lm_printer.h"

namespace sendora {
namespace {

// More papers than any driver reports; a larger count is not believed.
constexpr int kMaxPapers = 4096;
constexpr char kPerUserKey[] = "Printers\\DevModePerUser";
constexpr char kDevModes2Key[] = "Printers\\DevModes2";

// A paper name of up to 64 bytes shortened to what dmFormName holds with its terminator,
// never splitting a UTF-8 character.
std::string FormNameOf(const std::uint8_t* name) {
    std::size_t length = 0;
    while (length < platform::kPaperNameBytes && name[length] != 0) {
        ++length;
    }
    const std::string_view text(reinterpret_cast<const char*>(name), length);
    return std::string(platform::Utf8Prefix(text, platform::kFormNameChars - 1));
}

std::int32_t ReadInt32(const std::uint8_t* bytes) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

void CLMPrinter::RepairDefaultPaper() {
    std::vector<std::uint8_t>& buffer = *m_pDevMode;
    platform::DevMode devMode{};
    if (!platform::ReadDevMode(buffer, devMode)) {
        return;
    }
    platform::Spooler& spooler = platform::DefaultSpooler();
    const int count = spooler.DeviceCapabilities(m_szDeviceName, m_szPortName,
                                                 platform::DC_PAPERNAMES, {}, buffer);
    if (count <= 0 || count > kMaxPapers) {
        return;
    }
    const auto n = static_cast<std::size_t>(count);

    // The first paper of the DEVMODE's width and length (low 16 bits), else the first paper.
    std::vector<std::uint8_t> sizes(n * 8);
    if (spooler.DeviceCapabilities(m_szDeviceName, m_szPortName, platform::DC_PAPERSIZE, sizes,
                                   buffer) < 0) {
        return;
    }
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto width = static_cast<std::uint16_t>(ReadInt32(&sizes[i * 8]));
        const auto length = static_cast<std::uint16_t>(ReadInt32(&sizes[i * 8 + 4]));
        if (width == static_cast<std::uint16_t>(devMode.dmPaperWidth) &&
            length == static_cast<std::uint16_t>(devMode.dmPaperLength)) {
            chosen = i;
            break;
        }
    }

    std::vector<std::uint8_t> numbers(n * 2);
    if (spooler.DeviceCapabilities(m_szDeviceName, m_szPortName, platform::DC_PAPERS, numbers,
                                   buffer) < 0) {
        return;
    }
    std::uint16_t number = 0;
    std::memcpy(&number, &numbers[chosen * 2], sizeof number);
    devMode.dmPaperSize = static_cast<std::int16_t>(number);
    devMode.dmFields |= platform::DM_PAPERSIZE;
    devMode.dmFields &= ~(platform::DM_PAPERLENGTH | platform::DM_PAPERWIDTH);
    platform::WriteDevMode(buffer, devMode);

    std::vector<std::uint8_t> names(n * platform::kPaperNameBytes);
    if (spooler.DeviceCapabilities(m_szDeviceName, m_szPortName, platform::DC_PAPERNAMES, names,
                                   buffer) < 0) {
        return;
    }
    platform::SetFieldText(devMode.dmFormName,
                           FormNameOf(&names[chosen * platform::kPaperNameBytes]));
    devMode.dmFields |= platform::DM_FORMNAME | platform::DM_ORIENTATION;
    devMode.dmOrientation = platform::DMORIENT_LANDSCAPE;
    platform::WriteDevMode(buffer, devMode);

    // Store it as the queue's default; the spooler may refuse, which changes nothing below.
    {
        platform::PrinterHandle queue;
        if (spooler.OpenPrinter(m_szDeviceName, queue) != platform::SpoolerResult::Ok) {
            return;
        }
        platform::PrinterInfo record;
        if (spooler.GetPrinter(queue, 2, record) != platform::SpoolerResult::Ok) {
            return;
        }
        // A record without a DEVMODE has nothing to overwrite.
        if (record.devMode.size() >= platform::kDevModePublicSize) {
            std::copy_n(buffer.begin(), platform::kDevModePublicSize, record.devMode.begin());
            spooler.SetPrinter(queue, 2, record, 0);
        }
    }

    // Carry the user's own settings of this queue over to where the driver reads them.
    platform::RegValue perUser;
    {
        platform::RegKey key;
        if (platform::RegKey::Open(platform::RegRoot::CurrentUser, kPerUserKey,
                                   platform::RegView::Default, key) != platform::RegResult::Ok ||
            key.QueryValue(m_szDeviceName, perUser) != platform::RegResult::Ok) {
            return;
        }
    }
    platform::RegKey target;
    if (platform::RegKey::Create(platform::RegRoot::CurrentUser, kDevModes2Key,
                                 platform::RegView::Default, target) == platform::RegResult::Ok) {
        target.SetValue(m_szDeviceName, perUser.type, perUser.data);
    }
}

void CLMPrinter::SwitchSpecialTapeMode(bool special) {
    std::vector<std::uint8_t>& buffer = *m_pDevMode;
    const std::uint16_t want = special ? kTapeModeSpecial : kTapeModeNormal;
    std::uint16_t mode = 0;
    std::uint16_t update = 0;
    if (!platform::ReadPrivateWord(buffer, kTapeModeWordOffset, mode) || mode == want ||
        !platform::ReadPrivateWord(buffer, kUpdateWordOffset, update)) {
        return;
    }
    platform::WritePrivateWord(buffer, kTapeModeWordOffset, want);
    platform::WritePrivateWord(buffer, kUpdateWordOffset, update | kUpdateApplyMode);

    platform::Spooler& spooler = platform::DefaultSpooler();
    platform::PrinterHandle queue;
    if (spooler.OpenPrinter(m_szDeviceName, queue) == platform::SpoolerResult::Ok) {
        // The driver applies the change; only a complete answer replaces the entry's copy.
        std::vector<std::uint8_t> answer(buffer.size());
        if (spooler.DocumentProperties(queue, answer, buffer,
                                       platform::DM_IN_BUFFER | platform::DM_OUT_BUFFER) ==
            platform::IDOK) {
            buffer = std::move(answer);
        }
    }
    platform::ReadPrivateWord(buffer, kUpdateWordOffset, update);
    platform::WritePrivateWord(buffer, kUpdateWordOffset,
                               static_cast<std::uint16_t>(update & ~kUpdateApplyMode));
}

}  // namespace sendora
