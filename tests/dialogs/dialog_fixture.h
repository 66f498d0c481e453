// A fresh system for each dialog test: its own system root and profile, a program folder of
// its own (for Sendora.ini and Browse), the message boxes scripted, English texts, and on
// request one simulated printer registered and connected as start-up connects it.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sendora/dialogs/message_box.h"
#include "sendora/dialogs/qt_user_interface.h"
#include "sendora/printers/printer_list.h"
#include "sendora/transfer/printer_connection.h"
#include "testsupport/printer_sim_process.h"
#include "testsupport/temp_system_root.h"

namespace dialogs_test {

inline constexpr std::uint16_t kModel = 0x20;

// A file that takes about two seconds on the slow simulated link the cancel tests use: far
// more than the loopback socket buffers take in at once, so the sender is still in the
// middle of the file when Cancel is pressed. It fits one window, so Cancel is enabled.
inline constexpr std::uint32_t kCancelledFileBytes = 4 * 1024 * 1024;

// A printer file: a 64-byte header naming `modelId`, then `dataBytes` bytes of data.
std::string PrinterFile(std::uint16_t modelId, std::uint32_t dataBytes, std::uint8_t kind = 0);

struct PackageEntry {
    std::string name;
    std::string content;
};
// Writes a zip archive; false when it cannot be written.
bool WritePackage(const std::filesystem::path& path, const std::vector<PackageEntry>& entries);

class DialogTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // One printer of model kModel on a started simulator, connected as start-up connects.
    void StartPrinter(const std::vector<std::string>& simArgs = {});
    // The same printer after a queue of its model whose port refuses connections.
    void StartPrinterAfterADeadQueue();
    // A system without any printer of the family, connected as start-up connects.
    void NoPrinter();

    // A package with one printer file for kModel of `dataBytes` bytes, in the package folder.
    std::filesystem::path MakePackage(const std::string& name, std::uint32_t dataBytes = 2000);

    void WriteIni(const std::string& text) const;
    std::string StoredLastFilePath() const;
    void StoreLastFilePath(const std::string& path) const;

    // The texts of the scripted messages shown since the last call.
    std::vector<std::string> TakeMessages();
    // Installs a trusted signing key in the system root: every package must then be signed.
    void InstallTrustedKey() const;

    // What the simulator stored (file count in its store folder).
    int StoredFiles() const;

    testsupport::TempSystemRoot m_root;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_packages;
    std::unique_ptr<testsupport::PrinterSimProcess> m_sim;
    // The program's printer list and connection, made afresh for every test.
    sendora::CPrinterList m_printers;
    sendora::PrinterConnection m_connection{m_printers};
    sendora::QtUserInterface m_ui;
};

// Text of string `id` in English, as the messages show it.
std::string Text(unsigned id);
// The same with its "%s" filled.
std::string Text(unsigned id, const std::string& argument);

}  // namespace dialogs_test
