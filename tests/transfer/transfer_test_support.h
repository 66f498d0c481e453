// Shared pieces of the transfer tests: printer files, packages, and a described system with
// three printers (two of one model) whose driver is the scripted FakeDriver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_driver.h"
#include "sendora/transfer/printer_connection.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_system_root.h"

namespace transfertest {

inline constexpr std::uint16_t kModelA = 0x1234;  // printers "QL A" and "QL C"
inline constexpr std::uint16_t kModelB = 0x5678;  // printer "QL B"

// A printer file: a header of `headerLength` bytes (model id, kind, data length) and the data.
// `declaredLength` replaces the data length written in the header when given.
std::string PrinterFile(std::uint16_t modelId, std::uint8_t kind, std::string_view data,
                        std::uint8_t headerLength = 64,
                        std::optional<std::uint32_t> declaredLength = std::nullopt);

void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

struct PackageEntry {
    std::string name;
    std::string content;
};
// Writes a zip archive of `entries`; false when libzip fails.
bool BuildPackage(const std::filesystem::path& path, const std::vector<PackageEntry>& entries);

// Entries of the temporary folder base whose names begin with "VPK".
std::vector<std::string> LeftoverTempFolders(const std::filesystem::path& tempBase);

// Sets an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

struct PrinterSetup {
    bool aOnline = true;
    bool bOnline = true;
    bool cOnline = false;
    std::optional<std::uint32_t> changeCmdA;  // TransferChangeCmd of printer A's driver
};

// A fresh system root with the queues "QL A" (model A), "QL B" (model B) and "QL C" (model A)
// in that order, the fake driver playing all three, a private temporary folder base, and the
// printer list filled by a first connection, as start-up leaves it.
class TransferJobTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Rewrites the system (call before Connect). Printers offline are not usable.
    void Describe(const PrinterSetup& setup);
    // The first connection, as start-up makes it; clears the records afterwards.
    void Connect();

    // A package in the work folder.
    std::string Package(const std::string& name, const std::vector<PackageEntry>& entries);

    testsupport::TempSystemRoot m_root;
    std::filesystem::path m_tempBase;  // $TMPDIR of the job
    std::filesystem::path m_work;      // packages and loose files
    std::optional<ScopedEnv> m_tmpdir;
    FakeDriver m_driver;
    testsupport::ScriptedUi m_ui;
    // The job's own printer list and connection, bound to the fake driver.
    sendora::CPrinterList m_printers;
    sendora::PrinterConnection m_connection{m_printers};
};

}  // namespace transfertest
